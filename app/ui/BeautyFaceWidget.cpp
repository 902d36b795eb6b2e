/*
 * Builds the retouching panel from constant tables of pages, rows and radio items, and ties its
 * controls to one photo and one region of it. A control sends sigCmd, onCmd stores the value in
 * the record of m_curRegion, and processAndShow runs the processing callback, reports an error and
 * reloads the processed file. In the other direction, choosing a region or preset writes the
 * stored values back into the rows through setUIValue. m_picProParam may be null, and most entry
 * points then return early. The photo comes from outside and is kept as a plain pointer, so it
 * must outlive its use here.
 */
#include "BeautyFaceWidget.h"

#include <algorithm>

#include <QButtonGroup>
#include <QComboBox>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "MessageTips.h"
#include "MySlider.h"
#include "PicProParam.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "SettingProParamDialog.h"
#include "SettingProParamMng.h"
#include "ShowImageWidget.h"
#include "SwitchButton.h"
#include "WidgetBuilders.h"
#include "styles.h"

namespace {
using K = CmdRowKind;

// The five pages in bar order: title, icon file, styled as selected at start.
struct PageSpec {
  const char* title;
  const char* icon;
  // Picks the starting style of the bar entry and nothing else. The page visible at start is the
  // first one added to the stacked widget, so the flag belongs on the first row of kPages.
  bool selected;
};
// clang-format off
constexpr PageSpec kPages[] = {
    {"脸部处理", "set_face.png", true},
    {"皮肤处理", "set_face.png", false},
    {"颜色调整", "set_color.png", false},
    {"美型", "set_body.png", false},
    {"参数配置", "set_param.png", false},
};
// clang-format on

// Every row of every page, in page and list order.
constexpr CmdRowSpec kRows[] = {
    {0, "皮肤祛瑕疵", K::Switch, eFaceEffectToolCmd_isSpotRemove, 0, 1, 0, false},
    {0, "皮肤磨皮", K::Ratio, eFaceEffectToolCmd_skinSoftRatio, 0, 100, 0, false},
    {0, "脸部中性灰平整", K::Ratio, eFaceEffectToolCmd_faceZXHSoftRatio, 0, 100, 0, false},
    {0, "脸部中性灰立体", K::Ratio, eFaceEffectToolCmd_faceZXHSteroRatio, 0, 100, 0, false},
    {0, "瘦脸", K::Ratio, eFaceEffectToolCmd_faceLiftRatio, 0, 100, 0, true},
    {0, "立体五官", K::Ratio, eFaceEffectToolCmd_faceSteroRatio, 0, 100, 0, false},
    {0, "祛黑眼圈", K::Ratio, eFaceEffectToolCmd_eyebagRemoveRatio, 0, 100, 0, false},
    {0, "祛法令纹", K::Ratio, eFaceEffectToolCmd_nasolabialFoldsRemoveRatio, 0, 100, 0, false},
    {0, "祛眼角纹", K::Ratio, eFaceEffectToolCmd_eyewinklesRemoveRatio, 0, 100, 0, false},
    {0, "大眼", K::Ratio, eFaceEffectToolCmd_bigeyeRatio, 0, 100, 0, false},
    {0, "亮眼", K::Ratio, eFaceEffectToolCmd_lightEyeRatio, 0, 100, 0, false},
    {0, "牙齿美型", K::Switch, eFaceEffectToolCmd_isBeautyTeeth, 0, 1, 0, false},
    {0, "牙齿美白", K::Switch, eFaceEffectToolCmd_isWhiteTeeth, 0, 1, 0, false},
    {0, "白牙调节", K::Ratio, eFaceEffectToolCmd_whiteTeethRatio, 0, 100, 0, false},
    {0, "双眼皮开关", K::Switch, eFaceEffectToolCmd_isEyelid, 0, 1, 0, false},
    {0, "微笑开关", K::Switch, eFaceEffectToolCmd_isSmile, 0, 1, 0, false},
    {1, "皮肤美白调节", K::Ratio, eFaceEffectToolCmd_skinWhiteRatio, 0, 100, 0, false},
    {1, "皮肤通透调节", K::Ratio, eFaceEffectToolCmd_skinBeautyRatio, 0, 100, 0, false},
    {1, "皮肤红润调节", K::Ratio, eFaceEffectToolCmd_skinHongrunRatio, 0, 100, 0, false},
    {1, "皮肤细节增强", K::Ratio, eFaceEffectToolCmd_skinDetailsRatio, 0, 100, 0, false},
    {1, "智能肤色统一", K::Ratio, eFaceEffectToolCmd_autoSkinColorUnifyRatio, 0, 100, 0, true},
    {1, "皮肤立体调节", K::Ratio, eFaceEffectToolCmd_skinSteroRatio, 0, 100, 0, false},
    {1, "发色统一", K::Ratio, eFaceEffectToolCmd_hairColorUnifyRatio, 0, 100, 0, true},
    {1, "自定义肤色", K::Ratio, eFaceEffectToolCmd_customSkinColorValue, -50, 50, 0, true},
    {2, "AI自动调色", K::Ratio, eFaceEffectToolCmd_autoColorRatio, 0, 100, 0, false},
    {2, "亮度程度", K::Ratio, eFaceEffectToolCmd_lightness, -255, 255, 0, false},
    {2, "对比度程度", K::Ratio, eFaceEffectToolCmd_contrast, -255, 255, 0, false},
    {2, "饱和度", K::Ratio, eFaceEffectToolCmd_saturation, -255, 255, 0, false},
    {2, "色温", K::Ratio, eFaceEffectToolCmd_colortempature, -50, 50, 0, false},
    {2, "高光程度", K::Ratio, eFaceEffectToolCmd_highlight, 0, 100, 0, false},
    {2, "阴影程度", K::Ratio, eFaceEffectToolCmd_shadow, 0, 100, 0, false},
    {2, "青色分量", K::Ratio, eFaceEffectToolCmd_cyan, -100, 100, 0, false},
    {2, "品红色分量", K::Ratio, eFaceEffectToolCmd_magenta, -100, 100, 0, false},
    {2, "黄色分量", K::Ratio, eFaceEffectToolCmd_yellow, -100, 100, 0, false},
    {2, "通道分量", K::Radio, eFaceEffectToolCmd_channel, 0, 3, 0, false},
    {2, "保留亮度", K::Switch, eFaceEffectToolCmd_preserveLuminosity, 0, 1, 0, false},
    {3, "美型程度", K::Ratio, eFaceEffectToolCmd_bodyShapingRatio, 10, 100, 0, true},
    {3, "美型部位", K::Radio, eFaceEffectToolCmd_bodyShapingPart, 0, 2, 2, true},
    {4, "预览比例", K::Ratio, eFaceEffectToolCmd_previewScale, 10, 100, 0, false},
};

// clang-format off
constexpr RadioItemSpec kRadioItems[] = {
    {eFaceEffectToolCmd_channel, "rgb通道", 0},
    {eFaceEffectToolCmd_channel, "r通道", 1},
    {eFaceEffectToolCmd_channel, "g通道", 2},
    {eFaceEffectToolCmd_channel, "b通道", 3},
    {eFaceEffectToolCmd_bodyShapingPart, "胳膊", 0},
    {eFaceEffectToolCmd_bodyShapingPart, "腿", 1},
    {eFaceEffectToolCmd_bodyShapingPart, "全身", 2},
};
// clang-format on

const QString kRegionWhole = QStringLiteral("全图");
// File names are appended to this directly, so any separator has to be part of the constant.
const QString kStyleFolder = QString::fromLatin1(halvo::kInterfacePictureDir);
constexpr int kTipsMs = 3500;

// Accepts what QIntValidator accepts, but leaves a whole number outside the
// range in the field as Intermediate instead of refusing the keystroke: the
// user sees what was typed, and Return sends nothing until it is in range.
class RangeIntValidator : public QIntValidator {
 public:
  using QIntValidator::QIntValidator;
  // In a 0 to 100 field, "1500" and "-5" are whole numbers that the base class refuses; both
  // become Intermediate and stay visible. "12a" does not match the pattern and remains Invalid, so
  // that keystroke is still refused.
  State validate(QString& input, int& pos) const override {
    const State state = QIntValidator::validate(input, pos);
    static const QRegularExpression wholeNumber(QStringLiteral("^-?[0-9]+$"));
    if (state == Invalid && wholeNumber.match(input).hasMatch()) return Intermediate;
    return state;
  }
};

// The bar icons, read and scaled once per file name for the whole process.
QPixmap barIcon(const QString& file) {
  // The cache is static and unlocked, and QPixmap belongs to the GUI thread, so this may be called
  // from that thread only.
  static QHash<QString, QPixmap> cache;
  auto it = cache.constFind(file);
  if (it != cache.constEnd()) return *it;
  QPixmap pix(kStyleFolder + file);
  // A failed load is not cached: the caller gets a null pixmap, and the next call for the same
  // name tries the file again.
  if (pix.isNull()) return {};
  pix = pix.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  cache.insert(file, pix);
  return pix;
}

// Face thumbnail index - 1 of the photo, scaled to fit 60 x 60.
QPixmap faceThumbnail(PicProParam* photo, int index) {
  // Region 0 is the whole picture and persons start at 1, while face images count from 0: region 1
  // shows face 0. A missing photo or face gives a null pixmap, which callers can set as an empty
  // icon.
  const QImage* face = photo ? photo->getFaceImg(index - 1) : nullptr;
  if (!face || face->isNull()) return {};
  return QPixmap::fromImage(*face).scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A radio button of a radio row: 50 px wide, or as wide as its whole label
// where that needs more ("rgb通道"), in the style and font it is shown with.
class RowRadioButton : public QRadioButton {
 public:
  RowRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
    // With a fixed horizontal policy the layout takes sizeHint as the exact width and neither
    // stretches nor squeezes the button.
    setSizePolicy(QSizePolicy::Fixed, sizePolicy().verticalPolicy());
  }
  // Worked out on each request rather than stored in the constructor, because the row's style
  // sheet can change the measured label. A base width of 42 gives 50, and one of 63 stays 63.
  QSize sizeHint() const override {
    QSize s = QRadioButton::sizeHint();
    s.setWidth(std::max(50, s.width()));
    return s;
  }
  // The base class could report a smaller minimum; returning the same size keeps the label from
  // being cut when the row is tight.
  QSize minimumSizeHint() const override { return sizeHint(); }
};

QLabel* rowLabel(const QString& text, int height, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFixedHeight(height);
  label->setStyleSheet(halvo::style::kRowLabel);
  return label;
}
}  // namespace

std::span<const CmdRowSpec> BeautyFaceWidget::rowSpecs() { return kRows; }
std::span<const RadioItemSpec> BeautyFaceWidget::radioItemSpecs() { return kRadioItems; }

// Returns a pointer into the constant table, so it stays valid and is not to be freed. Commands
// without a row, such as eFaceEffectToolCmd_faceRecognition, give null.
const CmdRowSpec* BeautyFaceWidget::rowSpec(eFaceEffectToolCmd cmd) {
  for (const CmdRowSpec& row : kRows)
    if (row.cmd == cmd) return &row;
  return nullptr;
}

// Order matters here: the bar list and the stacked widget must exist before createCmdContainer
// fills them, and the preset combo must be filled before an entry is selected. Each command may
// have one row at most, since m_cmdUIs is keyed by command and a second row would replace the
// first one's entry.
BeautyFaceWidget::BeautyFaceWidget(QWidget* parent) : QWidget(parent) {
  qRegisterMetaType<eFaceEffectToolCmd>("eFaceEffectToolCmd");
  setAcceptDrops(true);

  // Category bar.
  auto* barContainer = new QWidget(this);
  barContainer->setFixedWidth(60);
  barContainer->setStyleSheet(halvo::style::kCategoryBar);
  auto* barLayout = new QVBoxLayout(barContainer);
  barLayout->setContentsMargins(0, 0, 0, 0);
  m_barListWidget = new QListWidget(barContainer);
  m_barListWidget->setWindowFlags(Qt::FramelessWindowHint);
  m_barListWidget->setAttribute(Qt::WA_TranslucentBackground);
  barLayout->addWidget(m_barListWidget);
  connect(m_barListWidget, &QListWidget::currentItemChanged, this, &BeautyFaceWidget::barItemChanged);

  m_stackedWidget = new QStackedWidget(this);
  m_stackedWidget->setStyleSheet(halvo::style::kBorderless);

  // The pages and their rows, from the tables.
  for (int page = 0; page < static_cast<int>(std::size(kPages)); ++page) {
    const PageSpec& spec = kPages[page];
    QListWidget* list = createCmdContainer(QString::fromUtf8(spec.title), QString::fromUtf8(spec.icon), spec.selected);
    for (const CmdRowSpec& row : kRows) {
      if (row.page != page) continue;
      const QString label = QString::fromUtf8(row.label);
      switch (row.kind) {
        case K::Ratio:
          addRatioCmd(list, label, row.cmd, row.min, row.max);
          break;
        case K::Switch:
          addSwitchCmd(list, label, row.cmd);
          break;
        case K::Radio: {
          // The map sorts by text, so the buttons do not follow the table: the channel row reads
          // b, g, rgb, r. The meaning is unaffected, because each button carries its own value as
          // its id.
          std::map<QString, int> items;
          for (const RadioItemSpec& item : kRadioItems)
            if (item.cmd == row.cmd) items[QString::fromUtf8(item.text)] = item.value;
          // The initial value is passed on for radio rows only; ratio and switch rows set their
          // own starting state.
          addRadioCmd(list, label, row.cmd, items, row.initial);
          break;
        }
      }
    }
  }

  // Right-hand panel: region buttons, preset combo, pages, preset buttons.
  auto* rightPanel = new QWidget(this);
  rightPanel->setFixedWidth(230);
  rightPanel->setStyleSheet(halvo::style::kRightPanel);
  m_comSetting = new QComboBox(rightPanel);
  m_comSetting->setFixedHeight(20);
  m_comSetting->setStyleSheet(halvo::style::kPresetChoice);
  // Four buttons of 60 x 25 would be wider than the panel's 226 px inside its
  // margins: they share that width (at most 60 each), so all four stay whole.
  const auto presetButton = [rightPanel](const QString& text, QLatin1String style) {
    // Shared equally, 226 px gives each button about 56 px, which lies between the minimum of 40
    // and the maximum of 60.
    auto* button = new QPushButton(text, rightPanel);
    button->setFixedHeight(25);
    button->setMinimumWidth(40);
    button->setMaximumWidth(60);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setStyleSheet(style);
    return button;
  };
  m_savePresetButton = presetButton(QStringLiteral("保存预设"), halvo::style::kSavePresetButton);
  m_syncAllButton = presetButton(QStringLiteral("同步所有"), halvo::style::kPanelButton);
  m_restoreButton = presetButton(QStringLiteral("恢复"), halvo::style::kPanelButton);
  m_restoreAllButton = presetButton(QStringLiteral("恢复所有"), halvo::style::kPanelButton);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(0);
  for (QPushButton* b : {m_savePresetButton, m_syncAllButton, m_restoreButton, m_restoreAllButton})
    buttonRow->addWidget(b);
  m_regionLayout = new QHBoxLayout;
  // Person recognition of a group photo: one region button per person found.
  // Recognition appends its persons, so the button is offered only while the
  // photo has none yet (see updateRecogniseButton).
  m_recogniseButton = new QPushButton(QStringLiteral("人物识别"), rightPanel);
  m_recogniseButton->setFixedHeight(25);
  m_recogniseButton->setStyleSheet(halvo::style::kPanelButton);
  m_recogniseButton->setEnabled(false);
  auto* rightLayout = new QVBoxLayout(rightPanel);
  rightLayout->setContentsMargins(2, 2, 2, 2);
  rightLayout->addWidget(m_recogniseButton);
  rightLayout->addLayout(m_regionLayout);
  rightLayout->addWidget(m_comSetting);
  rightLayout->addWidget(m_stackedWidget);
  rightLayout->addLayout(buttonRow);

  // Photo view.
  auto* viewContainer = new QWidget(this);
  viewContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  viewContainer->setStyleSheet(halvo::style::kViewContainer);
  auto* viewLayout = new QHBoxLayout(viewContainer);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->setAlignment(Qt::AlignCenter);
  m_graphicsView = new QGraphicsView(viewContainer);
  m_graphicsView->setAcceptDrops(true);
  // The scene rectangle is centred on the origin, so the picture item works around (0, 0).
  // fitViewBox keeps to the same convention when it shrinks the box.
  m_graphicsView->setSceneRect(-kViewBox.width() / 2, -kViewBox.height() / 2, kViewBox.width(), kViewBox.height());
  viewLayout->addWidget(m_graphicsView);
  // Created without a parent because addItem hands the item to the scene; the scene in turn is a
  // child of the view and goes with it.
  m_showImageWidget = new ShowImageWidget;
  m_showImageWidget->setQGraphicsViewWH(kViewBox.width(), kViewBox.height());
  auto* scene = new QGraphicsScene(m_graphicsView);
  scene->addItem(m_showImageWidget);
  m_graphicsView->setScene(scene);
  m_graphicsView->setFocus();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(viewContainer);
  layout->addWidget(rightPanel);
  layout->addWidget(barContainer);

  // A direct connection makes each emit run onCmd to its end, processing included, before the
  // emitting handler continues.
  connect(this, &BeautyFaceWidget::sigCmd, this, &BeautyFaceWidget::onCmd, Qt::DirectConnection);
  connect(m_comSetting, &QComboBox::currentIndexChanged, this, &BeautyFaceWidget::onSettingChange);
  connect(m_recogniseButton, &QPushButton::clicked, this,
          [this] { emit sigCmd(eFaceEffectToolCmd_faceRecognition, 1); });
  connect(m_savePresetButton, &QPushButton::clicked, this, &BeautyFaceWidget::onSavePreset);
  connect(m_syncAllButton, &QPushButton::clicked, this, &BeautyFaceWidget::onSyncAll);
  connect(m_restoreButton, &QPushButton::clicked, this, &BeautyFaceWidget::onRestore);
  connect(m_restoreAllButton, &QPushButton::clicked, this, &BeautyFaceWidget::onRestoreAll);

  setStyleSheet(halvo::style::kEffectPanel);

  // The stored scale is written straight into the row instead of being sent as a command, so
  // Setting is read here and not written back.
  if (tagCmdUI* scale = cmdUI(eFaceEffectToolCmd_previewScale))
    setUIValue(scale, Setting::instance()->getScale(), true);

  // Both calls change the combo's index and so reach onSettingChange. The "空" entry carries no
  // preset id, so nothing is copied into a photo.
  freshComboxSetting();
  selComboxSetting(QString());
}

BeautyFaceWidget::~BeautyFaceWidget() = default;

// The window is kept as the parent that onCmd passes to processing, and is not owned. The callback
// may be empty; otherwise onCmd calls it after a recognition run, whether or not that run left an
// error text.
void BeautyFaceWidget::setMainWidget(QWidget* window, std::function<void(PicProParam*)> faceRecognition) {
  m_mainWidget = window;
  m_faceRecognition = std::move(faceRecognition);
}

// Adds one page and its bar entry together, so both follow the order of the calls. Page and bar
// widget start without a parent: addWidget gives the page to the stacked widget, and setItemWidget
// gives the bar widget to the list. The pair stored in m_barItems is what barItemChanged uses to
// get from a clicked entry to its page.
QListWidget* BeautyFaceWidget::createCmdContainer(const QString& title, const QString& iconFile, bool selected) {
  auto* page = new QWidget;
  page->setStyleSheet(halvo::style::kBorderless);
  auto* list = new QListWidget(page);
  list->setWindowFlags(Qt::FramelessWindowHint);
  list->setAttribute(Qt::WA_TranslucentBackground);
  list->setStyleSheet(halvo::style::kBorderless);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(1, 1, 1, 1);
  auto* titleRow = new QHBoxLayout;
  auto* titleLabel = new QLabel(title, page);
  titleLabel->setStyleSheet(halvo::style::kSmallTitle);
  titleLabel->setFixedHeight(25);
  titleRow->addWidget(titleLabel);
  titleRow->addStretch();
  pageLayout->addLayout(titleRow);
  pageLayout->addWidget(list);
  m_cmdContainers[page] = list;

  auto* barWidget = new QWidget;
  barWidget->setStyleSheet(selected ? halvo::style::kBarItemSelected : halvo::style::kBarItem);
  auto* barLayout = new QVBoxLayout(barWidget);
  barLayout->setContentsMargins(0, 10, 0, 10);
  barLayout->setSpacing(2);
  auto* iconLabel = new QLabel(barWidget);
  iconLabel->setAlignment(Qt::AlignCenter);
  const QPixmap icon = barIcon(iconFile);
  // A missing icon file leaves the label blank; the entry keeps its text and still opens its page.
  if (!icon.isNull()) iconLabel->setPixmap(icon);
  auto* textLabel = new QLabel(title, barWidget);
  textLabel->setAlignment(Qt::AlignCenter);
  textLabel->setStyleSheet(halvo::style::kSmallTitle);
  barLayout->addWidget(iconLabel);
  barLayout->addWidget(textLabel);

  auto* item = new QListWidgetItem(m_barListWidget);
  item->setSizeHint(QSize(0, 60));
  m_barListWidget->setItemWidget(item, barWidget);
  m_barItems[item] = {barWidget, page};
  m_stackedWidget->addWidget(page);
  return list;
}

// A list does not size an item from the widget placed on it, so the row height has to be given as
// the size hint. The list takes over the row widget.
void BeautyFaceWidget::addRowWidget(QListWidget* list, QWidget* row, int height) {
  auto* item = new QListWidgetItem(list);
  item->setSizeHint(QSize(0, height));
  list->setItemWidget(item, row);
}

// A value can arrive in three ways: Return in the field, the end of a drag, or a committed groove
// click or key. Each way ends in one sigCmd. Moving the slider in between merely updates the
// field, so a drag from 0 to 40 starts processing once and not forty times.
void BeautyFaceWidget::addRatioCmd(QListWidget* list, const QString& label, eFaceEffectToolCmd cmd, int min, int max) {
  auto* row = new QWidget;
  auto* field = new QLineEdit(QStringLiteral("0"), row);
  field->setFixedSize(40, 36);
  field->setValidator(new RangeIntValidator(min, max, field));
  auto* slider = new MySlider(Qt::Horizontal, row);
  slider->setRange(min, max);
  slider->setSingleStep(1);
  slider->setFixedHeight(40);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(rowLabel(label, 40, row));
  top->addStretch();
  top->addWidget(field);
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(slider);

  // QLineEdit emits returnPressed only for text the validator accepts.
  connect(field, &QLineEdit::returnPressed, this, [this, field, slider, cmd] {
    const int value = field->text().toInt();
    // Setting the slider sends no command, hence the emit after it. It also tidies the field
    // through valueChanged: "007" becomes "7" when the slider actually moves.
    slider->setValue(value);
    emit sigCmd(cmd, value);
  });
  connect(slider, &QSlider::sliderReleased, this, [this, field, slider, cmd] {
    const int value = slider->value();
    field->setText(QString::number(value));
    emit sigCmd(cmd, value);
  });
  // This connection stays free of sigCmd because setUIValue also moves the slider; otherwise
  // showing a stored value would start processing.
  connect(slider, &QSlider::valueChanged, field, [field](int value) { field->setText(QString::number(value)); });
  // A groove click or a key sets the value the field shows; it is applied
  // once the button or key is released, one command per change.
  connect(slider, &MySlider::valueCommitted, this, [this, cmd](int value) { emit sigCmd(cmd, value); });

  // The unused members are null, and setUIValue tells the kind of row from which of them are set.
  // The order is field, slider, switch, button group.
  m_cmdUIs[cmd] = tagCmdUI{field, slider, nullptr, nullptr};
  addRowWidget(list, row, 70);
}

void BeautyFaceWidget::addSwitchCmd(QListWidget* list, const QString& label, eFaceEffectToolCmd cmd) {
  auto* row = new QWidget;
  auto* button = new SwitchButton(row);
  button->setFixedSize(30, 15);
  // The starting state is set before the signal is connected, so building the row cannot send a
  // command.
  button->setCheckedNoAni(false);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rowLabel(label, 20, row));
  layout->addStretch();
  layout->addWidget(button);
  connect(button, &SwitchButton::sig_switch, this, [this, cmd](bool on) { emit sigCmd(cmd, on ? 1 : 0); });
  m_cmdUIs[cmd] = tagCmdUI{nullptr, nullptr, button, nullptr};
  addRowWidget(list, row, 22);
}

void BeautyFaceWidget::addRadioCmd(QListWidget* list, const QString& label, eFaceEffectToolCmd cmd,
                                   const std::map<QString, int>& items, int checkedValue) {
  auto* row = new QWidget;
  auto* group = new QButtonGroup(row);
  group->setExclusive(true);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  // No spacing, and the indicator closer to its text, so that the four
  // channel buttons fit the panel with their whole labels.
  buttons->setSpacing(0);
  row->setStyleSheet(halvo::style::kRadioRow);
  for (const auto& [text, value] : items) {
    auto* radio = new RowRadioButton(text, row);
    // The button id is the command value itself. idClicked can therefore be sent on unchanged, and
    // setUIValue finds the button to check from a stored value.
    group->addButton(radio, value);
    buttons->addWidget(radio);
    if (value == checkedValue) radio->setChecked(true);
  }
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rowLabel(label, 18, row));
  layout->addLayout(buttons);
  // idClicked comes from clicks and not from setChecked, so selecting a button in code does not
  // send a command.
  connect(group, &QButtonGroup::idClicked, this, [this, cmd](int id) { emit sigCmd(cmd, id); });
  m_cmdUIs[cmd] = tagCmdUI{nullptr, nullptr, nullptr, group};
  addRowWidget(list, row, 60);
}

// Accepts the null that cmdUI returns for a command without a row. Each member is handled on its
// own, so the same call serves all three kinds of row.
void BeautyFaceWidget::setUIValue(tagCmdUI* ui, int value, bool enabled) {
  if (!ui) return;
  if (ui->slider) {
    ui->slider->setValue(value);
    ui->slider->setEnabled(enabled);
  }
  if (ui->lineEdit) {
    // Written even though valueChanged does the same: when the slider already has this value it
    // emits nothing, and text typed but not confirmed would stay in the field.
    ui->lineEdit->setText(QString::number(value));
    ui->lineEdit->setEnabled(enabled);
  }
  if (ui->buttonGroup) {
    // A value with no matching button leaves the current choice as it is.
    if (QAbstractButton* button = ui->buttonGroup->button(value)) button->setChecked(true);
  }
  if (ui->switchButton) {
    // Exactly 1 shows as on; any other stored number shows as off.
    ui->switchButton->setChecked(value == 1);
    ui->switchButton->setEnabled(enabled);
  }
}

// The pointer refers to the map's own entry. Entries are added while the constructor builds the
// rows, so it must not be kept beyond the widget's life.
tagCmdUI* BeautyFaceWidget::cmdUI(eFaceEffectToolCmd cmd) {
  auto it = m_cmdUIs.find(cmd);
  return it == m_cmdUIs.end() ? nullptr : &it->second;
}

void BeautyFaceWidget::setCmdValue(eFaceEffectToolCmd cmd, int value) { setUIValue(cmdUI(cmd), value, true); }

// The styles of all entries are set anew, so no record of the previously selected one is needed.
// When current is null every entry loses its highlight and the open page stays.
void BeautyFaceWidget::barItemChanged(QListWidgetItem* current, QListWidgetItem*) {
  for (auto& [item, widgets] : m_barItems) {
    if (item == current) {
      widgets.first->setStyleSheet(halvo::style::kBarItemSelected);
      m_stackedWidget->setCurrentWidget(widgets.second);
    } else {
      widgets.first->setStyleSheet(halvo::style::kBarItem);
    }
  }
}

// ---- Commands -------------------------------------------------------------

void BeautyFaceWidget::onCmd(eFaceEffectToolCmd cmd, int val) {
  // The preview scale belongs to the program and not to a photo, so it is handled before the photo
  // check and works with no picture open.
  if (cmd == eFaceEffectToolCmd_previewScale) {
    Setting::instance()->setScale(val);
    return;
  }
  if (!m_picProParam) return;
  if (cmd == eFaceEffectToolCmd_faceRecognition) {
    if (val == 1) {
      m_picProParam->region(m_picProParam->m_errMsg);
      if (!m_picProParam->m_errMsg.isEmpty()) MessageTips::showTips(m_picProParam->m_errMsg, this, kTipsMs);
      if (m_faceRecognition) m_faceRecognition(m_picProParam);
    }
    m_picProParam->m_isRecognition = val != 0;
    // Must follow region(): the button depends on the region count, which recognition may just
    // have raised.
    updateRecogniseButton();
    return;
  }
  // Runs before applyCommand because it needs just the partner switch's stored value; the new
  // value of the clicked one comes in as val.
  applyTeethPairOnCommand(cmd, val);
  // The record of the region selected in the panel takes the value; its
  // settingId is emptied and the photo marked modified.
  m_picProParam->setCurSelectRegion(m_curRegion);
  // The region has to be set on the photo first, as applyCommand is given no region of its own.
  m_picProParam->applyCommand(cmd, val);
  processAndShow(m_mainWidget);
}

// Does nothing when the callback has not been set. The parent is handed on as it is, and several
// callers pass null.
void BeautyFaceWidget::process(QWidget* parent) {
  if (m_processing.onCmd) m_processing.onCmd(m_picProParam, parent);
}

// Processing comes first because both later steps read its results: the error text from the photo,
// and the picture from the processed file. Passing false for reset leaves the view box as it is.
void BeautyFaceWidget::processAndShow(QWidget* parent) {
  process(parent);
  showErrorTips();
  showPic(false, false);
}

void BeautyFaceWidget::showErrorTips() {
  if (!m_picProParam || m_picProParam->m_errMsg.isEmpty()) return;
  MessageTips::showTips(m_picProParam->m_errMsg, this, kTipsMs);
  // Cleared once shown, so the same message does not come up again after the next command.
  m_picProParam->m_errMsg.clear();
}

// The two teeth switches exclude each other, so turning one on locks the other and turning it off
// unlocks it. With whitening clicked on (1), the shaping row shows its stored value and is
// disabled; clicked off (0), it is enabled again.
void BeautyFaceWidget::applyTeethPairOnCommand(eFaceEffectToolCmd cmd, int value) {
  const tagBeautyAlgorthmParamApi* r = m_picProParam ? m_picProParam->geRegionBeautyParamApi(m_curRegion) : nullptr;
  if (!r) return;
  if (cmd == eFaceEffectToolCmd_isWhiteTeeth) {
    setUIValue(cmdUI(eFaceEffectToolCmd_isBeautyTeeth), r->isBeautyTeeth, value == 0);
  } else if (cmd == eFaceEffectToolCmd_isBeautyTeeth) {
    setUIValue(cmdUI(eFaceEffectToolCmd_isWhiteTeeth), r->isWhiteTeeth, value == 0);
  }
}

// Applies the same exclusion from stored values, for when a region is shown rather than clicked.
// With whitening 0 and shaping 1, whitening is locked and shaping stays usable; with both 0, both
// are usable. The caller must have checked m_picProParam.
void BeautyFaceWidget::showTeethPair() {
  const tagBeautyAlgorthmParamApi* r = m_picProParam->geRegionBeautyParamApi(m_curRegion);
  if (!r) return;
  setUIValue(cmdUI(eFaceEffectToolCmd_isWhiteTeeth), r->isWhiteTeeth, r->isBeautyTeeth == 0);
  if (r->isWhiteTeeth != 0) {
    setUIValue(cmdUI(eFaceEffectToolCmd_isBeautyTeeth), 0, false);
  } else {
    setUIValue(cmdUI(eFaceEffectToolCmd_isBeautyTeeth), r->isBeautyTeeth, true);
  }
}

void BeautyFaceWidget::changeCmdUIContrl() {
  if (!m_picProParam) return;
  m_picProParam->setCurSelectRegion(m_curRegion);
  // Region 0 and the value -1 both count as the whole picture here.
  const bool wholeImage = m_curRegion < 1;
  for (auto& [cmd, ui] : m_cmdUIs) {
    // The preview scale is not stored per photo, and the teeth switches need each other's value,
    // so showTeethPair sets those after the loop.
    if (cmd == eFaceEffectToolCmd_previewScale || cmd == eFaceEffectToolCmd_isWhiteTeeth ||
        cmd == eFaceEffectToolCmd_isBeautyTeeth)
      continue;
    int value = 0;
    // A command for which the photo reports no value leaves its row untouched.
    if (!m_picProParam->commandValue(cmd, m_curRegion, &value)) continue;
    const CmdRowSpec* spec = rowSpec(cmd);
    // With person 2 selected, "瘦脸" is marked wholeImageOnly, so its slider shows the value but is
    // disabled, while "大眼" stays adjustable. For the whole picture both are enabled.
    setUIValue(&ui, value, wholeImage || !(spec && spec->wholeImageOnly));
  }
  showTeethPair();
}

// m_curRegion must change before the combo does: selecting an entry fires onSettingChange, which
// compares and copies into m_curRegion. With the old number still there, the preset could end up
// in the region just left. Without a photo the number is still remembered.
void BeautyFaceWidget::selectRegion(int region) {
  m_curRegion = region;
  if (!m_picProParam) return;
  const tagBeautyAlgorthmParamApi* r = m_picProParam->geRegionBeautyParamApi(region);
  selComboxSetting(r ? r->settingId : QString());
  m_showImageWidget->drawFaceRect(m_picProParam->getRegionRect(region));
  changeCmdUIContrl();
}

// For values changed behind the controls, by a preset or a restore: the rows are reread first,
// then the picture is processed.
void BeautyFaceWidget::onFresh() {
  if (!m_picProParam) return;
  changeCmdUIContrl();
  processAndShow(nullptr);
}

// Processes a photo once if it was marked as needing it. The mark is cleared after the work, so
// calling this again for the same photo costs nothing until it is set anew.
void BeautyFaceWidget::paramPro() {
  if (!m_picProParam || !m_picProParam->m_needPro) return;
  processAndShow(nullptr);
  m_picProParam->m_needPro = false;
}

// Shows a result that already exists; unlike processAndShow it does not start processing.
void BeautyFaceWidget::onProcessComplete() {
  if (!m_picProParam) return;
  showErrorTips();
  showPic(false, false);
}

void BeautyFaceWidget::onMultiProcessPic(int cur, int total) {
  ProgressWidget* dialog = ProgressWidget::instance();
  dialog->setTitle(QStringLiteral("请稍后，正在导出") + QStringLiteral(" %1/%2").arg(cur).arg(total));
  // The last picture closes the dialog through the event queue, so accept runs after this call has
  // returned and not in the middle of it.
  if (cur == total) QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

void BeautyFaceWidget::savePic(const QString& path) {
  if (!m_picProParam) return;
  // The export mark and the target path must be on the photo before process runs, since the
  // callback receives nothing else that tells an export from a preview.
  m_picProParam->setExport(true);
  m_picProParam->m_exportFile = path;
  process(nullptr);
  // A file that could not be written (or a step that failed) is said at
  // once: the error text names the file and the reason.
  showErrorTips();
}

// ---- Pictures -------------------------------------------------------------

void BeautyFaceWidget::fitViewBox() {
  // A view smaller than the picture box (a small screen or window) would cut
  // the fitted picture: the box shrinks to the visible area, centred.
  if (!m_graphicsView->isVisible()) return;
  const QSize box = kViewBox.boundedTo(m_graphicsView->viewport()->size());
  if (box.isEmpty()) return;
  // Scene rectangle and picture item must get the same size, or the picture would be fitted to a
  // box other than the visible one.
  m_graphicsView->setSceneRect(-box.width() / 2, -box.height() / 2, box.width(), box.height());
  m_showImageWidget->setQGraphicsViewWH(box.width(), box.height());
}

// On a reset the box is fitted first, because setImage then places the picture by that size. If
// the processed file cannot be read, the picture already on screen stays instead of turning blank.
// The last line undoes the disabling done by setEmpetyImg.
void BeautyFaceWidget::showPic(bool showSource, bool reset) {
  if (!m_picProParam) return;
  if (reset) fitViewBox();
  if (showSource) {
    m_showImageWidget->setImage(QPixmap(m_picProParam->getSrcFile()), reset);
  } else {
    const QPixmap processed(m_picProParam->getProFile());
    if (!processed.isNull()) m_showImageWidget->setImage(processed, reset);
  }
  m_showImageWidget->setEnable(true);
}

void BeautyFaceWidget::setEmpetyImg() {
  // With no picture shown yet the placeholder is fitted into the view; keeping
  // the size of "the picture before" would leave nothing to see.
  const bool first = m_showImageWidget->pixmap().isNull();
  m_showImageWidget->setImage(QPixmap(kStyleFolder + QStringLiteral("empety_file.png")), first);
  m_showImageWidget->setEnable(false);
  // From here on commands other than the preview scale are ignored, and the button update below
  // turns recognition off.
  m_picProParam = nullptr;
  updateRecogniseButton();
}

void BeautyFaceWidget::updateRecogniseButton() {
  // Region 0 is the whole picture, so a count of 1 means no person yet and the button is on; with
  // two persons the count is 3 and it is off.
  m_recogniseButton->setEnabled(m_picProParam && m_picProParam->getRegionCount() <= 1);
}

// Sets the photo and its picture, but neither m_curRegion nor the rows; selectRegion brings those
// in line. With null the last picture stays on screen, and setEmpetyImg is the call that replaces
// it.
void BeautyFaceWidget::setPicProParam(PicProParam* photo) {
  m_picProParam = photo;
  updateRecogniseButton();
  if (!photo) return;
  // A photo with a processed preview (held in memory or released to save
  // it) shows that; the view reads the processed file in either case.
  showPic(!photo->hasProImage() || photo->isExprot(), true);
}

// ---- Presets --------------------------------------------------------------

void BeautyFaceWidget::freshComboxSetting() {
  const QList<tagSettingProParam> presets = SettingProParamMng::instance()->getSettingParam();
  m_comSetting->clear();
  m_comSetting->addItem(QStringLiteral("空"));
  for (const tagSettingProParam& p : presets) m_comSetting->addItem(p.name, p.id);
}

void BeautyFaceWidget::selComboxSetting(const QString& id) {
  if (!m_comSetting) {
    qWarning() << "m_comSetting is null!";
    return;
  }
  if (id.isEmpty()) {
    m_comSetting->setCurrentIndex(0);
    return;
  }
  const QList<tagSettingProParam> presets = SettingProParamMng::instance()->getSettingParam();
  for (int i = 0; i < presets.size(); ++i) {
    if (presets[i].id == id) {
      // Entry 0 is "空", so the preset at list position 2 is combo entry 3. An id that is not in
      // the list leaves the selection unchanged.
      m_comSetting->setCurrentIndex(i + 1);
      return;
    }
  }
}

// Runs for selections made in code as well as by the user. The isSameSetting check stops a region
// that already has the preset from being copied to and processed again.
void BeautyFaceWidget::onSettingChange(int index) {
  if (index == -1 || !m_picProParam || m_curRegion == -1) return;
  const QString id = m_comSetting->itemData(index).toString();
  if (id.isEmpty()) return;
  tagSettingProParam* preset = SettingProParamMng::instance()->findSetting(id);
  if (!preset || m_picProParam->isSameSetting(preset, m_curRegion)) return;
  // A preset does not pass through applyCommand, so the photo is marked modified here.
  m_picProParam->m_isModified = true;
  m_picProParam->copySetting(preset, m_curRegion);
  onFresh();
}

// Refilling leaves "空" selected, so the region's own preset is selected again. If that preset no
// longer exists, or the region has none, "空" stays.
void BeautyFaceWidget::settingChange() {
  freshComboxSetting();
  if (!m_picProParam || m_curRegion == -1) return;
  const tagBeautyAlgorthmParamApi* r = m_picProParam->geRegionBeautyParamApi(m_curRegion);
  if (r && !r->settingId.isEmpty()) selComboxSetting(r->settingId);
}

// Blocks until answered. Closing the box counts as No, so the action goes ahead on a clear Yes
// alone.
bool BeautyFaceWidget::ask(const QString& text) {
  return QMessageBox::question(this, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void BeautyFaceWidget::onSavePreset() {
  if (!m_picProParam) return;
  SettingProParamDialog dialog;
  // Photo and region must be given before exec, which blocks; m_changed is read afterwards, while
  // the dialog still exists, to refill the combo when needed.
  dialog.m_param = m_picProParam;
  dialog.m_region = m_curRegion;
  dialog.exec();
  if (dialog.m_changed) settingChange();
}

void BeautyFaceWidget::onSyncAll() {
  if (!m_picProParam || !ask(QStringLiteral("是否要将当前参数同步到所有照片?"))) return;
  if (m_processing.copyPicProParamToAll) m_processing.copyPicProParamToAll(m_picProParam, 0);
}

void BeautyFaceWidget::onRestore() {
  if (!m_picProParam || !ask(QStringLiteral("是否要重设当前照片的参数?"))) return;
  if (m_processing.restoreProParam) m_processing.restoreProParam(m_picProParam);
  // The restore changes the stored values, so the rows and the picture are brought up to date
  // here.
  onFresh();
}

void BeautyFaceWidget::onRestoreAll() {
  if (!m_picProParam || !ask(QStringLiteral("是否要重设所有照片的参数?"))) return;
  if (m_processing.restoreProParamToAll) m_processing.restoreProParamToAll();
  // Updates the photo on display; the other photos are not processed by this call.
  onFresh();
}

// ---- Region buttons -------------------------------------------------------

QHBoxLayout* BeautyFaceWidget::addBeautyRecognition(int index, QRect rect, QImage, PicProParam* photo,
                                                    QList<QButtonGroup*>& groups) {
  auto* button = new QPushButton;
  button->setFixedSize(40, 40);
  // A rectangle of width 0 stands for the whole picture and gets a text label. Persons get an icon
  // and no text, which is how onRegionClicked tells the two apart.
  if (rect.width() == 0) {
    button->setText(kRegionWhole);
  } else {
    const QPixmap face = faceThumbnail(photo, index);
    button->setIcon(face);
    button->setIconSize(face.size());
  }
  button->setStyleSheet(halvo::style::kPersonButton);
  QButtonGroup* group = nullptr;
  // When the picture index has no group, the button still selects its region, but no highlighting
  // follows the click.
  if (m_curPictureIndex >= 0 && m_curPictureIndex < groups.size()) group = groups[m_curPictureIndex];
  if (group) group->addButton(button);
  // The main window owns the groups; a group it has dropped is not used.
  connect(button, &QPushButton::clicked, this, [this, index, group = QPointer<QButtonGroup>(group), button, photo] {
    onRegionClicked(index, group, button, photo);
  });
  m_regionLayout->addWidget(button);
  return m_regionLayout;
}

// Follows the steps of selectRegion, but with the photo the button was made for, and then redraws
// the face icons. The region is again set before the combo, for the sake of onSettingChange.
void BeautyFaceWidget::onRegionClicked(int region, QButtonGroup* group, QPushButton* clicked, PicProParam* photo) {
  m_curRegion = region;
  const tagBeautyAlgorthmParamApi* r = photo ? photo->geRegionBeautyParamApi(region) : nullptr;
  selComboxSetting(r ? r->settingId : QString());
  if (photo) m_showImageWidget->drawFaceRect(photo->getRegionRect(region));
  changeCmdUIContrl();
  if (!group) return;
  const QList<QAbstractButton*> buttons = group->buttons();
  // The position in the group serves as the region number, so buttons must be added in region
  // order with the whole picture first. After a click on person 2, position 0 is skipped, 1 is
  // drawn plain and 2 is highlighted.
  for (int j = 0; j < buttons.size(); ++j) {
    auto* button = qobject_cast<QPushButton*>(buttons[j]);
    if (!button || button->text() == kRegionWhole) continue;
    highLightFace(j, button, button == clicked, photo);
  }
}

void BeautyFaceWidget::highLightFace(int index, QPushButton* button, bool highlighted, PicProParam* photo) {
  // Starts from a new thumbnail each time, so the white veil does not build up over repeated
  // clicks and an unselected face gets its plain look back.
  QPixmap face = faceThumbnail(photo, index);
  if (highlighted && !face.isNull()) {
    QPainter painter(&face);
    // SourceAtop paints only where the face has pixels, so transparent areas stay transparent. An
    // alpha of 100 out of 255 lightens by about 39 percent: a channel value of 55 becomes about
    // 133.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(face.rect(), QColor(255, 255, 255, 100));
  }
  button->setIcon(face);
}
