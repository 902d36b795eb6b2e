#include "PicPro.h"

#include "BeautyAlgorthm.h"
#include "BodyRecognition.h"
#include "ProgressWidget.h"

#include <QDebug>
#include <QFileDialog>
#include <QThread>
#include <QWidget>

namespace {

constexpr int kBodyShapingTimeoutMs = 10000;

// Enables or disables the main window on its own (GUI) thread.
void enableWindow(QWidget* w, bool on) {
  if (w) QMetaObject::invokeMethod(w, [w, on] { w->setEnabled(on); }, Qt::QueuedConnection);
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
  m_isRunning = false;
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
  m_task.store(task, std::memory_order_release);
  return wait;
}

void PicPro::loadBeautyFace() {
  post(PicProTask_loadBeautyFace);
  ProgressWidget::instance()->show(QStringLiteral("请稍后，正在加载模型"), nullptr);
}

void PicPro::onCmd(PicProParam* p, QWidget* parent) {
  m_curPicProParam = p;
  post(PicProTask_pro);
  ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), parent);
}

void PicPro::onMultiExport() {
  m_exportDir = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("保存图片"), QString(),
                                                  QFileDialog::ShowDirsOnly);
  if (m_exportDir.isEmpty()) return;
  post(PicProTask_multiExport);
  ProgressWidget::instance()->show(QStringLiteral("请稍后，正在处理"), nullptr);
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
    m_runningTask = PicProTask_none;
    QThread::msleep(100);
  }
}

void PicPro::multiExport(QWidget*) {
  const int total = int(m_picProParams.size());
  int n = 0;
  for (auto& [src, p] : m_picProParams) {
    p.m_exportFile = m_exportDir + "/" + "A_" + p.m_name + ".jpg";
    pro(&p);
    emit sigMultiProcessPic(++n, total);
  }
}

void PicPro::pro(PicProParam* p) {
  if (!p) return;
  BeautyAlgorthm* engine = BeautyAlgorthm::instance();
  QString& err = p->m_errMsg;
  if (p->isExprot()) {
    p->setExport(true);
    engine->exportFaceBeautyPic(p, err);
  } else if (m_runningTask == PicProTask_multiExport) {
    // Persons of the source file; the passes use only the regions the photo
    // already has, so the results are dropped.
    std::vector<cv::Mat> faces, masks;
    std::vector<cv::Rect> rects;
    BodyRecognition().recogn(p->getSrcFile(), faces, rects, masks, err);
    copyPicProParamToAll(p, 0);
    engine->multiFaceBeautyPic(p, err);
  } else {
    engine->proFaceBeautyApi(p, p->getCurSelectRegion(), err);
    engine->proBaseProcessApi(p, err);
    engine->proBasicShadowHighlight(p, err);
    engine->proBasicBlackwhite(p, err);
    engine->proBasicColorBalance(p, err);
    if (!proBodyShaping(p, err)) err = QStringLiteral("美体调用失败!");
    p->createProImage();
    return;
  }
  // Single export and batch photo: the photo-wide steps on the export file.
  engine->multiProBaseProcessApi(p, err);
  engine->multiProBasicShadowHighlight(p, err);
  engine->multiProBasicBlackwhite(p, err);
  engine->multiProBasicColorBalance(p, err);
  multiproBodyShaping(p, err);
  if (p->isExprot()) p->setExport(false);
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
