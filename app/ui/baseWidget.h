// Frameless, translucent window base with rounded corners and a title bar.
#pragma once

#include <QWidget>

class MyTitleBar;

class baseWidget : public QWidget {
  Q_OBJECT
 public:
  explicit baseWidget(QWidget* parent = nullptr);
  ~baseWidget() override;
  void loadStyleSheet(const QString& name);
  MyTitleBar* titleBar() const { return m_titleBar; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void onButtonMinClicked();
  void onButtonRestoreClicked();
  void onButtonMaxClicked();
  void onButtonCloseClicked();

 private:
  // Child of this window, so Qt deletes it; it also keeps the geometry that onButtonRestoreClicked
  // goes back to.
  MyTitleBar* m_titleBar = nullptr;
};
// Lets a baseWidget pointer be stored in a QVariant.
Q_DECLARE_METATYPE(baseWidget*)
