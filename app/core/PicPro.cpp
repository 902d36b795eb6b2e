#include "PicPro.h"

#include "BeautyAlgorthm.h"
#include "BodyRecognition.h"
#include "ProgressWidget.h"
#include "Utils.h"

#include <QDebug>
#include <QFileInfo>
#include <QFileDialog>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr int kBodyShapingTimeoutMs = 10000;

// Hands items from one batch stage to the next, one waiting at a time (a
// decoded 12 MP photo is 48 MB).
template <class T>
class Handoff {
 public:
  // Waits while an item waits; false when the other side has closed.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return !m_item || m_closed; });
    if (m_closed) return false;
    m_item.emplace(std::move(item));
    m_changed.notify_all();
    return true;
  }
  // The next item; nothing once closed and empty.
  std::optional<T> pop() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_item || m_closed; });
    std::optional<T> item = std::move(m_item);
    m_item.reset();
    m_changed.notify_all();
    return item;
  }
  void close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::optional<T> m_item;
  bool m_closed = false;
};

// Enables or disables the main window on its own (GUI) thread.
void enableWindow(QWidget* w, bool on) {
  if (w)
    QMetaObject::invokeMethod(
        w, [w, on] { w->setEnabled(on); }, Qt::QueuedConnection);
}

}  // namespace

PicPro* PicPro::instance() {
  static PicPro orchestrator;
  return &orchestrator;
}

PicPro::PicPro() {
  // The facade is created first so that it is destroyed after the worker has
  // been joined.
  BeautyAlgorthm::instance();
}

PicPro::~PicPro() {
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_isRunning = false;
  }
  m_wake.notify_all();
  if (m_thread && m_thread->joinable()) m_thread->join();
}

void PicPro::start(QWidget* mainWindow) {
  bool expected = false;
  if (!m_isRunning.compare_exchange_strong(expected, true)) return;
  m_thread = std::make_shared<std::thread>([this, mainWindow] { picProThreadMain(mainWindow); });
}

quint64 PicPro::post(PicProTask task) {
  const quint64 wait = ProgressWidget::instance()->nextWait();
  m_wait.store(wait);
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_task.store(task, std::memory_order_release);
  }
  m_wake.notify_all();
  return wait;
}

void PicPro::loadBeautyFace() {
  post(PicProTask_loadBeautyFace);
  ProgressWidget::instance()->show(QStringLiteral("请稍后，正在加载模型"), nullptr);
}

void PicPro::onCmd(PicProParam* p, QWidget* parent) {
  // Only the photo processed last keeps its processed preview image (some
  // 24 MB) in memory; the others remember that they have one.
  for (auto& [src, photo] : m_picProParams)
    if (&photo != p) photo.releaseProImage();
  m_curPicProParam = p;
  post(PicProTask_pro);
  ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), parent);
}

bool PicPro::onMultiExport(QWidget* window) {
  // The dialog starts in the folder of the last batch, else in the user's
  // pictures folder (never in the program's own folder).
  const QString start = QFileInfo(m_lastExportDir).isDir() ? m_lastExportDir : Utils::picturesDir();
  m_exportDir = QFileDialog::getExistingDirectory(window, QStringLiteral("保存图片"), start, QFileDialog::ShowDirsOnly);
  if (m_exportDir.isEmpty()) return false;
  m_lastExportDir = m_exportDir;
  m_stopBatch = false;
  m_batchRunning = true;
  if (window) {
    // Disabled before the wait starts (the worker's queued request comes
    // later), since the busy dialog over it does not block it.
    window->setEnabled(false);
    post(PicProTask_multiExport);
    ProgressWidget::instance()->showOver(QStringLiteral("请稍后，正在处理"), window);
    window->setEnabled(true);
  } else {
    post(PicProTask_multiExport);
    ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), nullptr);
  }
  m_batchRunning = false;
  return true;
}

void PicPro::picProThreadMain(QWidget* mainWindow) {
  quint64 wait = 0;
  while (m_isRunning.load()) {
    // A task stored while the previous cycle ran is taken here, never lost.
    m_runningTask = m_task.exchange(PicProTask_none, std::memory_order_acquire);
    if (m_runningTask != PicProTask_none) wait = m_wait.load();
    switch (m_runningTask) {
      case PicProTask_loadBeautyFace:
        BeautyAlgorthm::instance()->loadBeautyFaceAlgorithm();
        qDebug() << "加载模型完成";
        ProgressWidget::instance()->endWait(wait);
        break;
      case PicProTask_pro:
        if (m_curPicProParam) pro(m_curPicProParam);
        ProgressWidget::instance()->endWait(wait);
        break;
      case PicProTask_multiExport:
        enableWindow(mainWindow, false);
        multiExport(mainWindow);
        ProgressWidget::instance()->endWait(wait);
        enableWindow(mainWindow, true);
        break;
      default:
        break;
    }
    if (m_runningTask != PicProTask_none) Utils::returnFreeMemory();
    m_runningTask = PicProTask_none;
    // Sleep 100 ms before the next cycle, cut short by a task stored (or the
    // end of the worker) meanwhile, so a command does not wait for the poll.
    std::unique_lock<std::mutex> lock(m_wakeLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(100),
                    [this] { return m_task.load() != PicProTask_none || !m_isRunning.load(); });
  }
}

void PicPro::multiExport(QWidget*) {
  m_batchFailures = 0;
  std::vector<PicProParam*> photos;
  for (auto& [src, p] : m_picProParams) photos.push_back(&p);
  const int total = int(photos.size());
  if (photos.empty()) return;

  // Three stages overlap over consecutive photos, each in batch order: a
  // loader finds the persons of a photo and decodes its source, this thread
  // runs the engine's passes (the engine serves one pass at a time), and a
  // finisher runs the remote steps, the colour balance and the encoding and
  // reports the photo. Every photo gets the same steps in the same order as
  // one after the other; the finisher works on a copy of the photo's
  // settings taken when its passes are done, since the next photo's copy to
  // all may change them.
  struct Loaded {
    size_t n;
    ChainImage img;
  };
  struct Passed {
    size_t n;
    PicProParam settings;
    ChainImage img;
    bool sourceRead;
  };
  Handoff<Loaded> loaded;
  Handoff<Passed> passed;
  std::mutex doneLock;
  std::condition_variable doneChanged;
  size_t passesDone = 0;  // photos whose passes are done, from the first

  std::thread loader([&] {
    for (size_t n = 0; n < photos.size() && !m_stopBatch; ++n) {
      // Person recognition writes masks named after the source; a photo
      // before this one whose passes read masks of that name must be done.
      const QString name = QFileInfo(photos[n]->getSrcFile()).baseName();
      size_t needed = 0;
      for (size_t m = 0; m < n; ++m)
        if (QFileInfo(photos[m]->getSrcScaleFile()).baseName() == name) needed = m + 1;
      {
        std::unique_lock<std::mutex> lock(doneLock);
        doneChanged.wait(lock, [&] { return passesDone >= needed; });
      }
      Loaded item{n, ChainImage()};
      try {
        recognise(photos[n]);
        item.img.bind(photos[n]->getSrcFile());
        item.img.pixels();
      } catch (const std::exception& e) {
        qWarning() << "batch:" << e.what();
      }
      if (!loaded.push(std::move(item))) break;
    }
    loaded.close();
  });
  std::thread finisher([&] {
    while (std::optional<Passed> item = passed.pop()) {
      if (m_stopBatch) continue;  // stopped: only the photo being written is finished
      bool written = false;
      try {
        if (item->sourceRead)
          written = finishExport(&item->settings, item->img);
        else
          exportFailed(&item->settings, QStringLiteral("无法读取原图"));
      } catch (const std::exception& e) {
        qWarning() << "batch:" << e.what();
        exportFailed(&item->settings, QString::fromLocal8Bit(e.what()));
      }
      if (!written) ++m_batchFailures;
      photos[item->n]->m_errMsg = item->settings.m_errMsg;
      emit sigMultiProcessPic(int(item->n) + 1, total);
    }
  });

  while (std::optional<Loaded> item = loaded.pop()) {
    // After a stop request the photos not started yet are left out; the one
    // being written is finished.
    if (m_stopBatch) continue;
    PicProParam* p = photos[item->n];
    bool sourceRead = false;
    try {
      p->m_exportFile = m_exportDir + "/" + "A_" + p->m_name + ".jpg";
      copyPicProParamToAll(p, 0);
      sourceRead = exportPasses(p, item->img);
    } catch (const std::exception& e) {
      qWarning() << "batch:" << e.what();
    }
    {
      std::lock_guard<std::mutex> lock(doneLock);
      passesDone = item->n + 1;
    }
    doneChanged.notify_all();
    passed.push(Passed{item->n, *p, std::move(item->img), sourceRead});
  }
  passed.close();
  loader.join();
  finisher.join();
  if (m_batchFailures > 0)
    qWarning().noquote() << QStringLiteral("批量导出: %1 张照片导出失败").arg(m_batchFailures.load());
  if (m_stopBatch) qWarning().noquote() << QStringLiteral("批量导出: 按关闭请求停止");
}

void PicPro::recognise(PicProParam* p) {
  // Persons of the source file; the passes use only the regions the photo
  // already has, so the results are dropped.
  std::vector<cv::Mat> faces, masks;
  std::vector<cv::Rect> rects;
  BodyRecognition().recogn(p->getSrcFile(), faces, rects, masks, p->m_errMsg);
}

bool PicPro::exportPasses(PicProParam* p, ChainImage& img) {
  BeautyAlgorthm* engine = BeautyAlgorthm::instance();
  QString& err = p->m_errMsg;
  // Without the source nothing is made for the export file; the later steps
  // would otherwise work on whatever an earlier export left there.
  if (!engine->exportFaceBeautyPic(p, err, img)) return false;
  engine->multiProBaseProcessApi(p, err, img);
  engine->multiProBasicShadowHighlight(p, err, img);
  return true;
}

bool PicPro::finishExport(PicProParam* p, ChainImage& img) {
  BeautyAlgorthm* engine = BeautyAlgorthm::instance();
  QString& err = p->m_errMsg;
  engine->multiProBasicBlackwhite(p, err, img);
  engine->multiProBasicColorBalance(p, err, img);
  if (!img.flush() || img.writeFailed() || img.file() != p->m_exportFile) {
    exportFailed(p, ChainImage::writeFailureReason(p->m_exportFile));
    return false;
  }
  multiproBodyShaping(p, err);
  return true;
}

void PicPro::exportFailed(PicProParam* p, const QString& reason) {
  p->m_errMsg = QStringLiteral("保存失败：%1（%2）").arg(QFileInfo(p->m_exportFile).fileName(), reason);
  qWarning().noquote() << QStringLiteral("导出失败: %1: %2 (原图 %3)").arg(p->m_exportFile, reason, p->getSrcFile());
}

void PicPro::pro(PicProParam* p) {
  if (!p) return;
  BeautyAlgorthm* engine = BeautyAlgorthm::instance();
  QString& err = p->m_errMsg;
  // The chain's picture stays in memory between the local steps and is
  // written where a step needs the file and at the end.
  ChainImage img;
  if (p->isExprot()) {
    p->setExport(true);
    if (exportPasses(p, img))
      finishExport(p, img);
    else
      exportFailed(p, QStringLiteral("无法读取原图"));
    p->setExport(false);
  } else if (m_runningTask == PicProTask_multiExport) {
    recognise(p);
    copyPicProParamToAll(p, 0);
    if (exportPasses(p, img))
      finishExport(p, img);
    else
      exportFailed(p, QStringLiteral("无法读取原图"));
  } else {
    engine->proFaceBeautyApi(p, p->getCurSelectRegion(), err, img);
    engine->proBaseProcessApi(p, err, img);
    engine->proBasicShadowHighlight(p, err, img);
    engine->proBasicBlackwhite(p, err, img);
    engine->proBasicColorBalance(p, err, img);
    img.flush();
    if (!proBodyShaping(p, err)) err = QStringLiteral("美体调用失败!");
    p->createProImage();
  }
}

bool PicPro::bodyShaping(PicProParam* p, const QString& in, const QString& out, QString& err) {
  const int32_t* shaping = p->getBodyShaping();
  if (shaping[0] < kBodyShapingMinDegree) return true;  // the default 10 means off
  const double degree = double(float(shaping[0]) / 100.0f);
  return bodyShapingAPI(in, out, degree, shaping[1], kBodyShapingTimeoutMs, err);
}

bool PicPro::proBodyShaping(PicProParam* p, QString& err) {
  if (!p) return false;
  const QString out = BeautyAlgorthm::previewOutputFile(p);
  if (!bodyShaping(p, p->getProFile(), out, err)) return false;
  if (p->getBodyShaping()[0] >= kBodyShapingMinDegree) p->setScaleFile(out, 1);
  return true;
}

bool PicPro::multiproBodyShaping(PicProParam* p, QString& err) {
  if (!p) return false;
  return bodyShaping(p, p->m_exportFile, p->m_exportFile, err);
}

void PicPro::addPicProParam(PicProParam p) {
  const QString key = p.getSrcFile();
  m_picProParams.insert_or_assign(key, std::move(p));
}

bool PicPro::isLoad(const QString& src) const { return m_picProParams.count(src) != 0; }

PicProParam* PicPro::getPicProParamBySrcFile(QString src) {
  auto it = m_picProParams.find(src);
  return it == m_picProParams.end() ? nullptr : &it->second;
}

void PicPro::delPicPro(QString src) {
  m_picProParams.erase(src);
  m_curPicProParam = nullptr;
}

void PicPro::clearPicPro() {
  m_picProParams.clear();
  m_curPicProParam = nullptr;
}

void PicPro::copyPicProParamToAll(PicProParam* p, int region) {
  if (!p || region == -1) return;
  const tagSettingProParam preset = p->getSettingProParam(region);
  for (auto& [src, photo] : m_picProParams) photo.copySettingWhenParamIsNull(preset);
}

void PicPro::restoreProParam(PicProParam* p) {
  if (!p) return;
  p->m_isRestored = true;
  p->copySettingWhenParamIsNull(tagSettingProParam{});
}

void PicPro::restoreProParamToAll() {
  for (auto& [src, photo] : m_picProParams) restoreProParam(&photo);
}
