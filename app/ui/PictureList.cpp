// The picture list at the left of the work page and the intake of photos:
// file and folder dialogs, drops, camera RAW conversion on short-lived
// threads, thumbnails, work copies and the person-region row.
#include <QButtonGroup>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLayoutItem>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSpacerItem>
#include <QUuid>

#include <future>
#include <thread>

#include "BeautyFaceWidget.h"
#include "MessageTips.h"
#include "PicPro.h"
#include "PicProParam.h"
#include "PictureIntake.h"
#include "ProgressWidget.h"
#include "Setting.h"
#include "Utils.h"
#include "mainWidget.h"

namespace intake = halvo::intake;

namespace {
const QString kLoadingText = QStringLiteral("请稍后，正在加载图片");
constexpr int kRefusedToastMs = 3500;
}  // namespace

void mainWidget::setUpPictureList() {
  m_picList->setFixedWidth(130);
  m_picList->setViewMode(QListView::IconMode);
  m_picList->setFlow(QListView::LeftToRight);
  m_picList->setResizeMode(QListView::Adjust);
  m_picList->setIconSize(QSize(130, 300));
  m_picList->setSpacing(10);
  m_picList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_picList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_picList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // Has to follow setViewMode(), because icon mode makes items movable and so turns dragging on.
  // With the list taking no drops, they are left to the window's own dropEvent().
  m_picList->setDragDropMode(QAbstractItemView::NoDragDrop);
  m_picList->setWindowFlags(m_picList->windowFlags() | Qt::FramelessWindowHint);
  m_picList->setAttribute(Qt::WA_TranslucentBackground);
  connect(m_picList, &QListWidget::itemClicked, this, &mainWidget::onSelectPic);
}

// Logs the reason at once but collects the file. While m_intakeDepth is above zero the message
// waits for reportRefused(), so a batch with three bad files shows one toast saying 3 instead of
// three toasts.
void mainWidget::refuse(const QString& file, const QString& reason) {
  qWarning().noquote() << QStringLiteral("无法打开图片: %1 (%2)").arg(file, reason);
  m_refused << file;
  if (m_intakeDepth == 0) reportRefused();
}

void mainWidget::reportRefused() {
  if (m_refused.isEmpty()) return;
  MessageTips::showTips(QStringLiteral("%1 个文件无法打开，详见 application.log").arg(m_refused.size()), this,
                        kRefusedToastMs);
  m_refused.clear();
}

void mainWidget::intakeDone() {
  reportRefused();
  Utils::returnFreeMemory();
}

// Compares the files the user opened, not the keys under Qt::UserRole: a RAW photo's key is its
// temporary JPEG, so only this role reveals that the same RAW file was added before. Absolute
// paths make relative and full spellings of one file match.
bool mainWidget::isListed(const QString& opened) const {
  const QString wanted = QFileInfo(opened).absoluteFilePath();
  for (int i = 0; i < m_picList->count(); ++i)
    if (QFileInfo(m_picList->item(i)->data(kOpenedFileRole).toString()).absoluteFilePath() == wanted) return true;
  return false;
}

// Maps a picture's key back to the file the user chose, which differs for RAW photos. An unknown
// key is returned unchanged.
QString mainWidget::openedFileOf(const QString& key) const {
  for (int i = 0; i < m_picList->count(); ++i) {
    const QListWidgetItem* item = m_picList->item(i);
    if (item->data(Qt::UserRole).toString() == key) return item->data(kOpenedFileRole).toString();
  }
  return key;
}

void mainWidget::loadFile() {
  const QString start = Utils::dialogFolderFor(
      m_picList->currentItem() ? m_picList->currentItem()->data(kOpenedFileRole).toString() : QString());
  const QStringList paths =
      QFileDialog::getOpenFileNames(this, QString(), start, QString::fromLatin1(intake::kOpenFileFilter));
  IntakeScope scope(this);
  for (const QString& p : paths) intakeFile(p);
}

void mainWidget::loadFile(const QString& path) {
  IntakeScope scope(this);
  intakeFile(path);
}

void mainWidget::intakeFile(const QString& path) {
  // Both tests are needed: isLoad() is asked about the path itself, while isListed() also finds
  // RAW photos stored under a converted file's path.
  if (path.isEmpty() || PicPro::instance()->isLoad(path) || isListed(path)) return;
  // A camera RAW file is converted, any other file checked, on a thread of
  // its own while the busy dialog waits: both read the whole file.
  struct Prepared {
    QString output;
    QString problem;
  };
  ProgressWidget* busy = ProgressWidget::instance();
  // Taken before the job starts, so the job can name this wait in endWait() even if it finishes
  // before show() is reached.
  const quint64 wait = busy->nextWait();
  // The async policy is required: a deferred job would not run until get(), after show(), and
  // nothing would end the wait. Captures are copies, so the job depends on no local variable.
  std::future<Prepared> job = std::async(std::launch::async, [path, busy, wait] {
    Prepared p;
    if (intake::isRawFile(path)) {
      p.output = intake::convertRawToTempJpeg(path);
      if (p.output.isEmpty()) p.problem = QStringLiteral("RAW 文件无法转换");
    } else {
      p.problem = intake::pictureProblem(path);
      if (p.problem.isEmpty()) p.output = path;
    }
    busy->endWait(wait);
    return p;
  });
  busy->show(kLoadingText, nullptr);
  // get() blocks until the job is done, so the result is complete here however the dialog closed.
  const Prepared prepared = job.get();  // also when the wait was ended early
  if (!prepared.problem.isEmpty()) return refuse(path, prepared.problem);
  if (!addFile(prepared.output, intake::fileBaseName(path), path)) return;
  // addFile() appends, so the new photo is the last row. It must be current before addPicParam(),
  // which passes currentRow() on to the face widget.
  m_picList->setCurrentRow(m_picList->count() - 1);
  addPicParam(prepared.output);
}

void mainWidget::loadFolder() {
  const QString start = Utils::dialogFolderFor(
      m_picList->currentItem() ? m_picList->currentItem()->data(kOpenedFileRole).toString() : QString());
  const QString dir =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"), start, QFileDialog::ShowDirsOnly);
  loadFolder(dir);
  m_picList->setCurrentRow(m_picList->count() - 1);
}

void mainWidget::loadFolder(const QString& dir) {
  IntakeScope scope(this);
  intakeFolder(dir);
}

// Filters the folder here, then checks or converts the files one after another on a detached
// thread. Each result is posted back, so photos appear and the counter advances while the rest are
// still being read.
void mainWidget::intakeFolder(const QString& dir) {
  if (dir.isEmpty()) return;
  // Photos already in the list (the folder added before) are left out.
  QStringList files;
  for (const QString& f : intake::acceptedFolderFiles(dir))
    if (!PicPro::instance()->isLoad(f) && !isListed(f)) files << f;
  ProgressWidget* busy = ProgressWidget::instance();
  const quint64 wait = busy->nextWait();
  // The detached thread may outlive the window. It only carries this pointer along; the posted
  // call tests it, and it is null once the window is gone.
  QPointer<mainWidget> self(this);
  std::thread([files, busy, wait, self] {
    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i) {
      const QString listed = files[i];
      QString path = listed, problem;
      if (intake::isRawFile(listed)) {
        path = intake::convertRawToTempJpeg(listed);
        if (path.isEmpty()) problem = QStringLiteral("RAW 文件无法转换");
      } else {
        problem = intake::pictureProblem(listed);
      }
      // Widgets and pixmaps belong to the GUI thread, so the worker queues the listing to the
      // thread of the busy dialog. The values are captured by copy because the loop moves on
      // before the call runs.
      QMetaObject::invokeMethod(
          busy,
          [busy, self, path, listed, problem, i, n] {
            busy->setTitle(QStringLiteral("请稍后，正在加载图片 %1/%2").arg(i + 1).arg(n));
            if (!self) return;
            if (problem.isEmpty())
              self->addFile(path, intake::fileBaseName(listed), listed);
            else
              self->refuse(listed, problem);
          },
          Qt::QueuedConnection);
    }
    busy->endWait(wait);
  }).detach();
  busy->show(kLoadingText, nullptr);
  m_picList->setCurrentRow(m_picList->count() - 1);
}

// For a picture that needed no conversion: the file shown and the file opened are the same.
bool mainWidget::addFile(const QString& path, const QString& name) { return addFile(path, name, path); }

// Decodes the picture, appends its list item and registers its parameters. path is the readable
// picture and serves as the key, while opened is the file the user chose, used in refusals and
// duplicate checks. On failure nothing is added and the file has already been passed to refuse(),
// so callers need not report it.
bool mainWidget::addFile(const QString& path, const QString& name, const QString& opened) {
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    refuse(opened, QStringLiteral("文件不存在"));
    return false;
  }
  // Regular files only: a FIFO or a device would block the window.
  QFile file;
  if (!Utils::openRegularFile(path, file)) {
    refuse(opened, QStringLiteral("不是普通文件"));
    return false;
  }
  // Reading through the open handle means the file just tested is the very one decoded, even if
  // the path is replaced meanwhile.
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  const QImage picture = reader.read();
  if (picture.isNull()) {
    refuse(opened, reader.errorString());
    return false;
  }

  const QSize thumb = intake::thumbnailSize(picture.size());
  auto* item = new QListWidgetItem();
  item->setIcon(QIcon(QPixmap::fromImage(
      picture.scaled(thumb.width(), thumb.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation))));
  item->setText(QString());
  // This key links the item to its parameters: setSrcFile() below gets the same path, and
  // selecting or deleting looks the entry up by it.
  item->setData(Qt::UserRole, path);
  item->setData(kOpenedFileRole, opened);
  item->setSizeHint(thumb);
  m_picList->addItem(item);

  // The preview scale as set now, so that a change applies to the next photo
  // opened without a restart.
  m_scale = Setting::instance()->getScale();
  // An invalid box leaves the photo as its own work copy; otherwise a scaled JPEG under a new
  // temporary name takes that role and the original stays untouched.
  QString workCopy = path;
  const QSize box = intake::workCopyBox(picture.size(), m_scale);
  if (box.isValid()) {
    workCopy = Utils::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString() + QStringLiteral(".jpg");
    picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(workCopy, "JPG");
  }
  PicProParam param;
  param.m_name = name;
  param.setScaleFile(workCopy, false);
  param.setSrcFile(path);
  // One region with an empty rectangle exists from the start, giving the later selectRegion(0) an
  // entry to select.
  param.addRegion(QRect(), cv::Mat());
  PicPro::instance()->addPicProParam(param);
  return true;
}

// Shows a freshly added photo. Unlike selectPic() it does not call faceRecognition(), so the
// region row is not rebuilt here. The row must already be current.
void mainWidget::addPicParam(const QString& path) {
  if (!PicPro::instance()->isLoad(path)) return;
  PicProParam* param = PicPro::instance()->getPicProParamBySrcFile(path);
  m_defaultSaveName = QStringLiteral("A_") + param->m_name + QStringLiteral(".jpg");
  m_beautyFaceWidget->setCurPictureIndex(m_picList->currentRow());
  m_beautyFaceWidget->setPicProParam(param);
  m_beautyFaceWidget->selectRegion(0);
  m_beautyFaceWidget->paramPro();
}

void mainWidget::selectPic(const QString& path) {
  if (!PicPro::instance()->isLoad(path)) return;
  PicProParam* param = PicPro::instance()->getPicProParamBySrcFile(path);
  m_defaultSaveName = QStringLiteral("A_") + param->m_name + QStringLiteral(".jpg");
  m_beautyFaceWidget->setCurPictureIndex(m_picList->currentRow());
  // Rebuilds the region row for the current list row, so that row must be set before this method
  // is called, as onDelFile() does.
  faceRecognition(param);
  m_beautyFaceWidget->setPicProParam(param);
  m_beautyFaceWidget->selectRegion(0);
  m_beautyFaceWidget->paramPro();
}

void mainWidget::onSelectPic(QListWidgetItem* item) {
  if (item) selectPic(item->data(Qt::UserRole).toString());
}

void mainWidget::removeRegionGroup(int row) {
  if (row < 0 || row >= m_buttonGroups.size()) return;
  delete m_buttonGroups[row];
  // Cleared so that a later removal for the same row deletes a null pointer, which does nothing,
  // instead of a freed group.
  m_buttonGroups[row] = nullptr;
}

void mainWidget::emptyRegionRow() {
  if (!m_regionLayout) return;
  while (QLayoutItem* item = m_regionLayout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->setParent(nullptr);
    delete item;
  }
}

// Rebuilds the row of region buttons for the current photo. The old row is emptied first, so a
// missing selection, parameter or unreadable picture leaves it empty instead of showing another
// photo's regions.
void mainWidget::faceRecognition(PicProParam* param) {
  emptyRegionRow();
  const int row = m_picList->currentRow();
  if (row < 0) return;
  removeRegionGroup(row);
  if (!param) return;
  QImage picture(param->getProFile());
  if (picture.isNull()) return;
  // Rows beyond the fixed number of slots get no group of their own.
  if (row < m_buttonGroups.size()) {
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    m_buttonGroups[row] = group;
  }
  for (int i = 0; i < param->getRegionCount(); ++i)
    m_regionLayout =
        m_beautyFaceWidget->addBeautyRecognition(i, param->getRegionRect(i), picture, param, m_buttonGroups);
  m_regionLayout->setSpacing(10);
  // The expanding spacer takes up the spare width and keeps the buttons together at the left.
  m_regionLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void mainWidget::addRecognition(int index, QRect rect, QImage image, PicProParam* param) {
  m_regionLayout = m_beautyFaceWidget->addBeautyRecognition(index, rect, image, param, m_buttonGroups);
}

void mainWidget::InitContextMenu() {
  m_menu = new QMenu(this);
  m_delAction = m_menu->addAction(QStringLiteral("删除"));
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &mainWidget::customContextMenuRequestedSlots);
  connect(m_delAction, &QAction::triggered, this, &mainWidget::onDelFile);
}

void mainWidget::customContextMenuRequestedSlots(const QPoint& pos) {
  QListWidgetItem* current = m_picList->currentItem();
  if (!current) return;
  // The position arrives in window coordinates, but visualItemRect() answers in those of the
  // list's viewport. The menu opens only over the current item because that is the one onDelFile()
  // removes.
  const QPoint inList = m_picList->viewport()->mapFrom(this, pos);
  if (m_picList->visualItemRect(current).contains(inList)) m_menu->popup(QCursor::pos());
}

void mainWidget::onDelFile() {
  if (!confirm(QStringLiteral("确定要删除?"))) return;
  QListWidgetItem* item = m_picList->currentItem();
  if (!item) return;
  // The row and the key have to be read before the item is deleted below.
  const int row = m_picList->row(item);
  PicPro::instance()->delPicPro(item->data(Qt::UserRole).toString());
  removeRegionGroup(row);
  delete item;
  if (m_picList->count() == 0) {
    emptyRegionRow();
    m_beautyFaceWidget->setEmpetyImg();
  } else {
    // Selects the photo before the deleted one: removing row 3 selects row 2, and removing row 0
    // selects the new row 0.
    m_picList->setCurrentRow(std::max(row - 1, 0));
    // setCurrentRow() does not emit itemClicked, so the photo has to be shown explicitly.
    selectPic(m_picList->currentItem()->data(Qt::UserRole).toString());
  }
  m_picList->update();
}

void mainWidget::clearPictures() {
  PicPro::instance()->clearPicPro();
  m_buttonGroups = QList<QButtonGroup*>(kRegionGroupSlots, nullptr);
  while (m_picList->count() > 0) delete m_picList->takeItem(0);
  emptyRegionRow();
  m_beautyFaceWidget->setEmpetyImg();
}

void mainWidget::dragEnterEvent(QDragEnterEvent* event) {
  // Anything with URLs is accepted here; unsuitable files are sorted out only in dropEvent().
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void mainWidget::dropEvent(QDropEvent* event) {
  IntakeScope scope(this);
  for (const QUrl& url : event->mimeData()->urls()) {
    const QString path = url.toLocalFile();
    // A URL that is not a local file yields an empty path.
    if (path.isEmpty()) continue;
    // A dropped folder is filtered by the wider folder patterns, so a GIF inside it is considered,
    // while a GIF dropped by itself is ignored without a message.
    if (QFileInfo(path).isDir())
      intakeFolder(path);
    else if (intake::isDroppableFile(path))
      intakeFile(path);
  }
}
