// The effect panel of the work page: the photo view on the left, a right-hand
// panel with the person-region buttons, the preset combo, the current page of
// command rows and four preset buttons, and a vertical category bar switching
// between five pages.
//
// Every row edits one eFaceEffectToolCmd value and is a ratio row (label,
// value field, slider), a switch row (label, SwitchButton) or a radio row
// (label, exclusive radio buttons). The rows are built from one table
// (rowSpecs()). A user action on a row emits sigCmd, which the panel applies
// to the current photo in onCmd; showing stored values (setUIValue) never
// emits.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <span>

#include "EditRecords.h"

class PicProParam;
class QButtonGroup;
class QComboBox;
class QGraphicsView;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QStackedWidget;
class ShowImageWidget;
class SwitchButton;

// The widgets of one row; null where the row's kind has none.
struct tagCmdUI {
  QLineEdit* lineEdit = nullptr;         // ratio rows
  QSlider* slider = nullptr;             // ratio rows (a MySlider)
  SwitchButton* switchButton = nullptr;  // switch rows
  QButtonGroup* buttonGroup = nullptr;   // radio rows
};

enum class CmdRowKind { Ratio, Switch, Radio };

// One command row: its page (0 to 4, bar order), label, kind, command, value
// range, the value it shows at construction, and whether it is disabled while
// a person region is selected.
struct CmdRowSpec {
  int page;
  const char* label;
  CmdRowKind kind;
  eFaceEffectToolCmd cmd;
  int min;
  int max;
  int initial;
  bool wholeImageOnly;
};

// One button of a radio row.
struct RadioItemSpec {
  eFaceEffectToolCmd cmd;
  const char* text;
  int value;
};

class BeautyFaceWidget : public QWidget {
  Q_OBJECT

 public:
  explicit BeautyFaceWidget(QWidget* parent = nullptr);
  ~BeautyFaceWidget() override;

  // The rows of all pages in page and list order, and the radio buttons.
  static std::span<const CmdRowSpec> rowSpecs();
  static std::span<const RadioItemSpec> radioItemSpecs();
  static const CmdRowSpec* rowSpec(eFaceEffectToolCmd cmd);

  QListWidget* createCmdContainer(const QString& title, const QString& iconFile, bool selected);
  void addSwitchCmd(QListWidget* list, const QString& label, eFaceEffectToolCmd cmd);
  void addRatioCmd(QListWidget* list, const QString& label, eFaceEffectToolCmd cmd, int min, int max);
  void addRadioCmd(QListWidget* list, const QString& label, eFaceEffectToolCmd cmd, const std::map<QString, int>& items,
                   int checkedValue);
  // Shows a value in a row without emitting anything.
  void setUIValue(tagCmdUI* ui, int value, bool enabled);
  void setCmdValue(eFaceEffectToolCmd cmd, int value);
  // The widgets of a command's row, or null when it has none.
  tagCmdUI* cmdUI(eFaceEffectToolCmd cmd);

  // Current photo, region and picture-list row.
  void setCurPictureIndex(int index) { m_curPictureIndex = index; }
  int getCurPictureIndex() const { return m_curPictureIndex; }
  void setPicProParam(PicProParam* photo);
  PicProParam* getPicProParam() const { return m_picProParam; }
  int curRegion() const { return m_curRegion; }
  void selectRegion(int region);

  // One region button; returns the row of region buttons.
  QHBoxLayout* addBeautyRecognition(int index, QRect rect, QImage image, PicProParam* photo,
                                    QList<QButtonGroup*>& groups);
  void highLightFace(int index, QPushButton* button, bool highlighted, PicProParam* photo);

  void paramPro();
  void changeCmdUIContrl();
  void onFresh();
  void showPic(bool showSource, bool reset);
  void setEmpetyImg();
  void savePic(const QString& path);

  void freshComboxSetting();
  void selComboxSetting(const QString& id);
  void settingChange();

  // The main window: parent of the busy dialog during a command, and the
  // region-row rebuild after person recognition (its faceRecognition).
  void setMainWidget(QWidget* window, std::function<void(PicProParam*)> faceRecognition);

  // What the panel asks of the processing orchestrator (PicPro): reprocess a
  // photo behind the busy dialog over a parent, returning when the worker is
  // done (onCmd); copy a photo's region-0 settings to every photo; reset one
  // photo or all. Whoever owns the orchestrator installs these, together with
  // the connections of its sigProcessComplete to onProcessComplete and
  // sigMultiProcessPic to onMultiProcessPic (queued). Unset operations are
  // skipped.
  struct Processing {
    std::function<void(PicProParam*, QWidget*)> onCmd;
    std::function<void(PicProParam*, int)> copyPicProParamToAll;
    std::function<void(PicProParam*)> restoreProParam;
    std::function<void()> restoreProParamToAll;
  };
  void setProcessing(Processing processing) { m_processing = std::move(processing); }

  ShowImageWidget* showImageWidget() const { return m_showImageWidget; }
  QGraphicsView* graphicsView() const { return m_graphicsView; }
  QComboBox* settingCombo() const { return m_comSetting; }
  QListWidget* barList() const { return m_barListWidget; }
  QStackedWidget* pages() const { return m_stackedWidget; }
  QPushButton* recogniseButton() const { return m_recogniseButton; }
  QPushButton* savePresetButton() const { return m_savePresetButton; }
  QPushButton* syncAllButton() const { return m_syncAllButton; }
  QPushButton* restoreButton() const { return m_restoreButton; }
  QPushButton* restoreAllButton() const { return m_restoreAllButton; }

 signals:
  void sigCmd(eFaceEffectToolCmd cmd, int val);

 public slots:
  void onCmd(eFaceEffectToolCmd cmd, int val);
  void onProcessComplete();
  void onMultiProcessPic(int cur, int total);
  void onSettingChange(int index);
  void barItemChanged(QListWidgetItem* current, QListWidgetItem* previous);

 private:
  // The box a new picture is fitted into: at most 1000 x 800, never larger
  // than the view shows.
  static constexpr QSize kViewBox{1000, 800};
  void fitViewBox();
  // Reprocesses the current photo behind the busy dialog over `parent`, then
  // shows its error text (if any) as a toast and the processed picture.
  void processAndShow(QWidget* parent);
  void process(QWidget* parent);
  void showErrorTips();
  void applyTeethPairOnCommand(eFaceEffectToolCmd cmd, int value);
  void showTeethPair();
  void onRegionClicked(int region, QButtonGroup* group, QPushButton* button, PicProParam* photo);
  void onSavePreset();
  void onSyncAll();
  void onRestore();
  void onRestoreAll();
  // The person-recognition button is enabled for a photo without persons.
  void updateRecogniseButton();
  bool ask(const QString& text);
  void addRowWidget(QListWidget* list, QWidget* row, int height);

  QWidget* m_mainWidget = nullptr;
  std::function<void(PicProParam*)> m_faceRecognition;
  Processing m_processing;
  ShowImageWidget* m_showImageWidget = nullptr;
  std::map<QWidget*, QListWidget*> m_cmdContainers;
  PicProParam* m_picProParam = nullptr;
  int m_curRegion = -1;
  int m_curPictureIndex = 0;
  std::map<eFaceEffectToolCmd, tagCmdUI> m_cmdUIs;
  QComboBox* m_comSetting = nullptr;
  QListWidget* m_barListWidget = nullptr;
  std::map<QListWidgetItem*, std::pair<QWidget*, QWidget*>> m_barItems;
  QStackedWidget* m_stackedWidget = nullptr;
  QHBoxLayout* m_regionLayout = nullptr;
  QGraphicsView* m_graphicsView = nullptr;
  QPushButton* m_recogniseButton = nullptr;
  QPushButton* m_savePresetButton = nullptr;
  QPushButton* m_syncAllButton = nullptr;
  QPushButton* m_restoreButton = nullptr;
  QPushButton* m_restoreAllButton = nullptr;
};
