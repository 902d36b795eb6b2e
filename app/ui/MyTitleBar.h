// Title bar of a frameless window: icon, title, minimise / restore /
// maximise / close buttons, dragging the window and a scrolling title.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QSize>
#include <QTimer>
#include <QWidget>

enum ButtonType {
  MIN_BUTTON = 0,      // restore and maximise hidden
  MIN_MAX_BUTTON = 1,  // restore hidden
  ONLY_CLOSE_BUTTON = 2,
};

class MyTitleBar : public QWidget {
  Q_OBJECT
 public:
  explicit MyTitleBar(QWidget* parent = nullptr);
  ~MyTitleBar() override;

  void setBackgroundColor(int r, int g, int b);
  void setTitleIcon(QString path);
  void setTitleContent(QString title);
  void setTitleWidth(int width);
  void setButtonType(ButtonType type);
  void setTitleRoll();
  void saveRestoreInfo(QPoint pos, QSize size);
  void getRestoreInfo(QPoint& pos, QSize& size);
  void loadStyleSheet(const QString& name);

 signals:
  void signalButtonMinClicked();
  void signalButtonRestoreClicked();
  void signalButtonMaxClicked();
  void signalButtonCloseClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void onButtonMinClicked();
  void onButtonRestoreClicked();
  void onButtonMaxClicked();
  void onButtonCloseClicked();
  void onRollTitle();

 private:
  QLabel* m_pIcon = nullptr;
  QLabel* m_pTitleContent = nullptr;
  QPushButton* m_pButtonMin = nullptr;
  QPushButton* m_pButtonRestore = nullptr;
  QPushButton* m_pButtonMax = nullptr;
  QPushButton* m_pButtonClose = nullptr;
  int m_colorR = 153;
  int m_colorG = 153;
  int m_colorB = 153;
  QPoint m_restorePos;
  QSize m_restoreSize;
  bool m_isPressed = false;
  QPoint m_startMovePos;
  QTimer m_titleRollTimer;
  QString m_titleContent;
  ButtonType m_buttonType = MIN_MAX_BUTTON;
};
Q_DECLARE_METATYPE(MyTitleBar*)

// Fills the widget with a rounded rectangle (radius 3) of the given colour.
void paintRoundedBackground(QWidget* widget, const QColor& colour);

// Loads "./Resources/<name>.css" (Latin-1) and appends it to the widget's
// style sheet; a missing file changes nothing.
void appendStyleSheetFile(QWidget* widget, const QString& name);
