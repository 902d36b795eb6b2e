// The preset store: the ordered list of presets, saved whole after every
// change as one settings value (key "proParam"): the Base64 of the compact
// JSON array of the presets, each object with its keys in ascending order.
// GUI thread only.
#pragma once

#include "EditRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class PicProParam;

class SettingProParamMng {
 public:
  static SettingProParamMng* instance();

  // Replaces the list with the presets stored in the settings; an unreadable
  // value gives an empty list (and stays stored until the next change).
  void loadSetting();
  void saveSetting();

  tagSettingProParam* findSetting(const QString& id);
  // Appends a preset with this name, a new id and the default values.
  bool addNullParam(const QString& name);
  // Unknown ids change and save nothing.
  void renameParam(const QString& id, const QString& name);
  void delParam(const QString& id);
  // Fills the preset from the photo's region record and photo-wide values.
  void setUpParam(const QString& id, PicProParam* photo, int region);
  // The reverse copy; false when the id is unknown.
  bool copyToProParam(const QString& id, PicProParam* photo, int region);

  QList<tagSettingProParam> getSettingParam() const;
  static QJsonObject createParamJson(const tagSettingProParam& p);
  // The preset of one stored JSON value; anything unreadable reads as empty
  // text or 0.
  static tagSettingProParam readParamJson(const QJsonValue& value);

  SettingProParamMng(const SettingProParamMng&) = delete;
  SettingProParamMng& operator=(const SettingProParamMng&) = delete;

 private:
  SettingProParamMng();
  QList<tagSettingProParam> m_params;
};
