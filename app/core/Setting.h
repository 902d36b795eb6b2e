// Process-wide settings and sign-in data.
//
// The persisted values live in halvo.ini beside the program, group "setting".
// Every getter and setter opens the file afresh, so the file is the authority
// and nothing is cached. Most getters store the value they read back into the
// file (the default when the key was missing); segmentpath, accountKey and
// accountIV are read only. The file holds the account-server key and IV, so it
// is kept readable by its owner only.
#pragma once

#include <QJsonArray>
#include <QString>

#include <cstdint>

class Setting {
 public:
  static Setting* instance();

  QString getServerIP();
  void setServerIP(const QString& ip);
  int getScale();
  void setScale(int scale);
  int getLoinType();
  void setLoinType(int type);
  QString getLoinUser();
  void setLoinUser(QString user);
  QString getProParam();
  void setProParam(QString param);
  QString getSegmentPath();
  int getLocalRecogniton();
  void setLocalRecogniton(int on);
  QString getAccountKey();
  QString getAccountIV();

  // Keeps items 0, 1 to 4, 6 and 8 of the sign-in reply's user_info array;
  // missing or mistyped items read as 0 or empty text.
  void setUserInfo(QJsonArray info);

  // In-memory sign-in data and endpoint addresses (never persisted).
  int32_t m_userInfo0 = 0;
  QString m_userInfo1;
  QString m_userInfo2;
  QString m_userInfo3;
  QString m_userInfo4;
  QString m_userInfo6;
  QString m_distributorId;
  int32_t m_userInfo8 = 0;
  QString m_basic_process_url;
  QString m_beauty_url;
  QString m_body_shaping_url;
  QString m_localProcessUrl;  // the local person-segmentation service
  QString m_basic_shadow_highlight_url;
  QString m_basic_blackwhite_url;
  QString m_basic_color_balance;
  QString m_iniPath;

  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  Setting();
  // Creates the settings file owner-only (0600) when it is missing and
  // narrows a file of this user that others can read.
  void ensureIniFile() const;
  // Reads key (def when missing) converted to T; writeBack stores it again.
  template <class T>
  T read(const char* key, const T& def, bool writeBack);
  void write(const char* key, const QVariant& value);
};
