#include "BeautyAlgorthm.h"

#include "ChainImage.h"
#include "PicProParam.h"
#include "RemoteProcessApi.h"
#include "Utils.h"
#include "ZorvAI.h"
#include "ZorvBase.h"
#include "zorv/parallel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <future>
#include <vector>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kBlackwhiteTimeoutMs = 30000;

QString tempFile(const QString& name) { return Utils::tempDir() + "/" + name; }

// The error text of a face pass that ran out of memory; its part-done pixels
// are dropped and the pass's input goes on instead.
const QString kFacePassOutOfMemory = QStringLiteral("美颜处理失败:内存不足");

QString sharedExportMask() { return tempFile(QStringLiteral("Mask_Src_ZorvColor_ProcessFromBuffer_file.jpg")); }

// Person k's mask (k from 0) of the work copy named base.
QString personMask(const QString& base, int k) { return tempFile(base + QString::number(k) + "mask_temp.jpg"); }

QString baseOf(const QString& path) { return QFileInfo(path).baseName(); }

bool sameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QFileInfo fa(a), fb(b);
  if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
  return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// The work copy as OpenCV read it, as a BGRA picture for the engine; null for
// a depth the conversion does not cover (the caller decodes the file then).
QImage bgraOf(const cv::Mat& m) {
  if (m.depth() != CV_8U || (m.channels() != 1 && m.channels() != 3 && m.channels() != 4)) return QImage();
  QImage img(m.cols, m.rows, QImage::Format_ARGB32);
  if (img.isNull()) return img;
  cv::Mat out(m.rows, m.cols, CV_8UC4, img.bits(), size_t(img.bytesPerLine()));
  if (m.channels() == 4)
    m.copyTo(out);
  else
    cv::cvtColor(m, out, m.channels() == 3 ? cv::COLOR_BGR2BGRA : cv::COLOR_GRAY2BGRA);
  return img;
}

}  // namespace

BeautyAlgorthm* BeautyAlgorthm::instance() {
  static BeautyAlgorthm facade;
  return &facade;
}

BeautyAlgorthm::~BeautyAlgorthm() { releaseBeautyFaceAlgorithm(); }

bool BeautyAlgorthm::loadBeautyFaceAlgorithm() {
  std::unique_lock<std::shared_mutex> lock(m_handleLock);
  if (m_handle) return true;
  // The resource folder beside the program, whatever the working directory.
  const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + "/resource"
                                                   : QStringLiteral("./resource");
  // The networks run on as many threads as the engine's own loops: every
  // core, or ZORV_THREADS when set.
  cv::setNumThreads(zorv::threadCount());
  m_handle = ZorvColor_Initialize(Utils::getGBKStr(dir).c_str(), 0);
  return m_handle != nullptr;
}

void BeautyAlgorthm::releaseBeautyFaceAlgorithm() {
  std::unique_lock<std::shared_mutex> lock(m_handleLock);
  if (!m_handle) return;
  // A later engine could sit at the same address: its passes are its own.
  forgetFacePass();
  ZorvColor_Uninitialize(m_handle);
  m_handle = nullptr;
}

void BeautyAlgorthm::forgetFacePass() {
  std::lock_guard<std::mutex> lock(m_keptLock);
  m_kept.reset();
}

const void* BeautyAlgorthm::handle() const {
  std::shared_lock<std::shared_mutex> lock(m_handleLock);
  return m_handle;
}

template <class Call>
int BeautyAlgorthm::withEngine(bool usesModels, Call call) {
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  std::unique_lock<std::mutex> passLock(m_passLock, std::defer_lock);
  if (usesModels) passLock.lock();
  return call(m_handle);
}

bool BeautyAlgorthm::FaceBeautyApiProcess(QString src, QString mask, int, tagBeautyAlgorthmParamApi* record,
                                          QString dst, bool isMask) {
  try {
    if (!record || !QFileInfo::exists(src)) return false;
    QImage image = ChainImage::load(src);
    if (image.isNull()) return false;
    const PassResult r = passOnPixels(image, mask, record, isMask);
    if (r == PassResult::NoMask) return false;
    // The output always follows the input, so a failed pass into another file
    // still leaves the input there; a failed pass in place leaves the bytes.
    if (r != PassResult::Done && sameFile(src, dst)) return false;
    if (r == PassResult::OutOfMemory) image = ChainImage::load(src);
    if (image.isNull()) return false;
    const bool saved = ChainImage::save(image, dst);
    return r == PassResult::Done && saved;
  } catch (const std::exception& e) {  // out of memory while converting paths or loading
    qWarning() << "face pass:" << e.what();
    return false;
  }
}

BeautyAlgorthm::PassResult BeautyAlgorthm::passOnPixels(QImage& image, const QString& mask,
                                                        tagBeautyAlgorthmParamApi* record, bool isMask) {
  QImage maskPixels;
  if (isMask) {
    if (!QFileInfo::exists(mask)) return PassResult::NoMask;
    maskPixels = ChainImage::load(mask);
    if (maskPixels.isNull()) return PassResult::NoMask;
    // Values that only make sense over the whole image.
    record->faceLiftRatio = 0;
    record->autoSkinColorUnifyRatio = 0;
    record->hairColorUnifyRatio = 0;
    record->customSkinColorValue = 0;
  } else if (QFileInfo::exists(mask)) {
    // Persons exist: the skin effects run per person only.
    record->skinSteroRatio = 0;
    record->skinWhiteRatio = 0;
    record->skinHongrunRatio = 0;
    record->skinDetailsRatio = 0;
    record->skinBeautyRatio = 0;
    record->skinSoftRatio = 0;
  }

  // Field by field, by name: a field the engine's block lacks does not compile,
  // and the size check catches one the record lacks.
  ZorvParams params{};
  static_assert(sizeof(params) == kBeautyParamCount * sizeof(int), "the engine takes every face and skin value");
#define HALVO_TO_ENGINE(f) params.f = record->f;
  HALVO_BEAUTY_PARAM_FIELDS(HALVO_TO_ENGINE)
#undef HALVO_TO_ENGINE

  const int w = image.width(), h = image.height();
  const int mw = isMask ? maskPixels.width() : w, mh = isMask ? maskPixels.height() : h;
  const unsigned char* maskData = isMask ? maskPixels.constBits() : nullptr;
  ++m_passRuns;
  const int rc = withEngine(true, [&](void* engine) {
    return ZorvColor_ProcessFromBuffer(engine, image.bits(), w, h, w * 4, maskData, mw, mh, mw * 4, params);
  });
  if (rc != 0) qDebug() << "ZorvColor_ProcessFromBuffer:" << Qt::hex << rc;
  if (rc == ERR_OUT_OF_MEMORY) return PassResult::OutOfMemory;
  return rc == 0 ? PassResult::Done : PassResult::EngineFailed;
}

bool BeautyAlgorthm::saveScaledImage(const QString& base, int index, int width, int height, const QString& dst) {
  try {
    const cv::Mat mask = cv::imread(Utils::getGBKStr(personMask(base, index - 1)), cv::IMREAD_COLOR);
    if (mask.empty() || width <= 0 || height <= 0) return false;
    cv::Mat scaled;
    cv::resize(mask, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return cv::imwrite(Utils::getGBKStr(dst), scaled);
  } catch (const cv::Exception& e) {
    qDebug() << "saveScaledImage:" << e.what();
    return false;
  }
}

QString BeautyAlgorthm::processedPreviewFile(const QString& workCopy) {
  return tempFile(baseOf(workCopy) + "ZorvColor_ProcessFromBuffer_file.jpg");
}

QString BeautyAlgorthm::previewOutputFile(const PicProParam* p) {
  const QString file = p->getProFile();
  if (sameFile(file, p->getSrcFile()) || sameFile(file, p->getSrcScaleFile()))
    return processedPreviewFile(p->getSrcScaleFile());
  return file;
}

bool BeautyAlgorthm::proFaceBeautyApi(PicProParam* p, int region, QString& err) {
  ChainImage img;
  const bool ok = proFaceBeautyApi(p, region, err, img);
  return img.flush() && ok;
}

BeautyAlgorthm::FacePassInput BeautyAlgorthm::facePassInput(PicProParam* p, const QByteArray& workBytes) const {
  FacePassInput in;
  in.engine = handle();
  in.workCopy = p->getSrcScaleFile();
  in.workBytes = workBytes;
  const QString base = baseOf(in.workCopy);
  for (int i = 0; i < p->getBeautyAlgParamSize(); ++i) {
    FacePassInput::Region r{beautyValues(*p->geRegionBeautyParamApi(i)), personMask(base, i == 0 ? 0 : i - 1), {}};
    QFile mask(r.mask);
    if (mask.open(QIODevice::ReadOnly)) r.maskBytes = mask.readAll();
    in.regions.push_back(std::move(r));
  }
  return in;
}

bool BeautyAlgorthm::reuseFacePass(PicProParam* p, const FacePassInput& input, const QString& out, ChainImage& img) {
  std::lock_guard<std::mutex> lock(m_keptLock);
  if (!m_kept || !(input == m_kept->after || input == m_kept->before)) return false;
  // The named input file the pass wrote holds this work copy unless it was
  // removed since.
  if (!QFileInfo::exists(tempFile(QStringLiteral("api_src.jpg")))) return false;
  for (size_t i = 0; i < m_kept->records.size(); ++i) *p->geRegionBeautyParamApi(int(i)) = m_kept->records[i];
  img.bind(out);
  img.replace(m_kept->image, out, ChainImage::Encoding::ImageBase);  // shared until a step changes it
  p->setScaleFile(out, 1);
  return true;
}

bool BeautyAlgorthm::proFaceBeautyApi(PicProParam* p, int, QString& err, ChainImage& img) {
  if (!p) return false;
  const QString workCopy = p->getSrcScaleFile();
  const QString base = baseOf(workCopy);
  const QString out = processedPreviewFile(workCopy);
  const std::string input = Utils::getGBKStr(tempFile(QStringLiteral("api_src.jpg")));
  try {
    QFile workFile(workCopy);
    if (!workFile.open(QIODevice::ReadOnly)) return false;
    const FacePassInput before = facePassInput(p, workFile.readAll());
    workFile.close();
    if (reuseFacePass(p, before, out, img)) return true;
    const cv::Mat work = cv::imread(Utils::getGBKStr(workCopy), cv::IMREAD_UNCHANGED);
    if (work.empty()) return false;
    // The work copy re-encoded as the pass's named input file, written beside
    // the engine's work; the passes themselves start from the decoded work
    // copy (one JPEG generation less than reading that file back).
    auto written = std::async(std::launch::async, [work, input] {
      try {
        return cv::imwrite(input, work);
      } catch (const cv::Exception& e) {
        qDebug() << "proFaceBeautyApi:" << e.what();
        return false;
      }
    });
    QImage image = bgraOf(work);
    if (image.isNull()) image = ChainImage::load(workCopy);
    // The records change only once the pass has its input file, as when the
    // passes read it.
    std::vector<tagBeautyAlgorthmParamApi> records;
    for (int i = 0; i < p->getBeautyAlgParamSize(); ++i) records.push_back(*p->geRegionBeautyParamApi(i));
    bool ok = !image.isNull();
    for (size_t i = 0; !image.isNull() && i < records.size(); ++i) {
      const PassResult r = passOnPixels(image, personMask(base, i == 0 ? 0 : int(i) - 1), &records[i], i > 0);
      ok = r == PassResult::Done && ok;
      if (r == PassResult::OutOfMemory) {
        // The preview shows the work copy and the error, not a part-done retouch.
        err = kFacePassOutOfMemory;
        image = bgraOf(work);
        if (image.isNull()) image = ChainImage::load(workCopy);
        break;
      }
    }
    if (!written.get()) return false;
    for (size_t i = 0; i < records.size(); ++i) *p->geRegionBeautyParamApi(int(i)) = records[i];
    if (!image.isNull()) {
      img.bind(out);
      img.replace(image, out, ChainImage::Encoding::ImageBase);
    }
    p->setScaleFile(out, 1);
    // Kept for the next preview of this photo when every pass went through
    // (replace() made image the chain's BGRA picture, shared until changed).
    std::lock_guard<std::mutex> lock(m_keptLock);
    m_kept.reset();
    if (ok && img.pixels()) {
      auto kept = std::make_unique<KeptFacePass>();
      kept->before = before;
      kept->after = facePassInput(p, before.workBytes);
      kept->records = records;
      kept->image = *img.pixels();
      m_kept = std::move(kept);
    }
    return ok;
  } catch (const cv::Exception& e) {
    qDebug() << "proFaceBeautyApi:" << e.what();
    return false;
  }
}

bool BeautyAlgorthm::fullSizeFacePass(PicProParam* p, QString& err, ChainImage& img) {
  if (!p) return false;
  const QString src = p->getSrcFile();
  const QString dst = p->m_exportFile;
  const QString base = baseOf(p->getSrcScaleFile());
  const QString mask = sharedExportMask();
  if (!QFileInfo::exists(src)) return false;
  // The source as the chain holds it (a batch decodes it ahead).
  img.bind(src);
  const QImage* decoded = img.pixels();
  if (!decoded) return false;
  QImage image = *decoded;
  img.dropPixels();  // the passes below change image alone, without a copy
  bool outOfMemory = false;
  for (int i = 0; i < p->getBeautyAlgParamSize() && !outOfMemory; ++i) {
    tagBeautyAlgorthmParamApi* record = p->geRegionBeautyParamApi(i);
    if (i == 0)
      outOfMemory = passOnPixels(image, personMask(base, 0), record, false) == PassResult::OutOfMemory;
    else if (saveScaledImage(base, i, image.width(), image.height(), mask))
      outOfMemory = passOnPixels(image, mask, record, true) == PassResult::OutOfMemory;
  }
  // The passes' result is the export file's content, even when the engine
  // failed (the output follows the input); a pass that ran out of memory
  // leaves part-done pixels, so the export gets the source and the error.
  if (outOfMemory) {
    err = kFacePassOutOfMemory;
    image = ChainImage::load(src);
    if (image.isNull()) return false;
  }
  img.bind(dst);
  img.replace(image, dst, ChainImage::Encoding::ImageBase);
  return !outOfMemory;
}

bool BeautyAlgorthm::exportFaceBeautyPic(PicProParam* p, QString& err) {
  ChainImage img;
  const bool ok = fullSizeFacePass(p, err, img);
  img.flush();
  return ok;
}
bool BeautyAlgorthm::multiFaceBeautyPic(PicProParam* p, QString& err) { return exportFaceBeautyPic(p, err); }
bool BeautyAlgorthm::exportFaceBeautyPic(PicProParam* p, QString& err, ChainImage& img) {
  return fullSizeFacePass(p, err, img);
}

bool BeautyAlgorthm::colourStep(PicProParam* p, ColourStep step, bool preview, ChainImage& img) {
  if (!p) return false;
  const BasicProcessParamsBase& basic = *p->getBaseProcessParam();
  const tagBasicShadowHighlight& sh = *p->getShadowHighLight();
  const tagBasicColorBalance& cb = *p->getColorBalance();
  switch (step) {
    case ColourStep::Basic:
      if (!PicProParam::isBasicProcessParamsBaseSet(&basic)) return true;
      break;
    case ColourStep::ShadowHighlight:
      if (!PicProParam::isTagBasicShadowHighlightSet(&sh)) return true;
      break;
    case ColourStep::ColorBalance:
      if (!PicProParam::isTagBasicColorBalanceSet(&cb)) return true;
      break;
  }
  const QString in = preview ? p->getProFile() : p->m_exportFile;
  const QString out = preview ? previewOutputFile(p) : in;
  // A step that fails says so in the photo's error text, which the panel
  // shows: the picture then lacks this step.
  static const QString kPrefix[] = {QStringLiteral("基础调色:"), QStringLiteral("高光阴影:"),
                                    QStringLiteral("色彩平衡:")};
  const QString& prefix = kPrefix[static_cast<int>(step)];
  img.bind(in);
  QImage* image = img.pixelsToChange();
  if (!image) {
    p->m_errMsg = prefix + QStringLiteral("无法读取 ") + QFileInfo(in).fileName();
    return false;
  }
  const int w = image->width(), h = image->height();
  unsigned char* px = image->bits();
  // Automatic colour runs a model of the engine's factory, which serves one
  // call at a time; the other colour operations only read the handle.
  const bool usesModels = step == ColourStep::Basic && basic.autoColorRatio != 0;
  const int rc = withEngine(usesModels, [&](void* engine) {
    if (step == ColourStep::Basic)
      return ZorvColor_BasicProcessFromBuffer(engine, px, w, h, w * 4, basic.lightness, basic.contrast,
                                              basic.saturation, basic.colortempature, basic.autoColorRatio);
    // The engine runs these per-pixel steps in bands of rows over the cores.
    if (step == ColourStep::ShadowHighlight)
      return ZorvColor_BasicShadowHighlightFromBuffer(engine, px, w, h, w * 4, sh.highlight, sh.shadow);
    return ZorvColor_BasicColorBalanceFromBuffer(engine, px, w, h, w * 4, cb.cyan, cb.magenta, cb.yellow, cb.channel,
                                                 cb.preserveLuminosity);
  });
  // A failed engine call changed nothing: the file keeps its bytes.
  if (rc != 0) {
    qWarning() << "colour step failed:" << Qt::hex << rc << in;
    p->m_errMsg = prefix + QStringLiteral("处理失败 (0x%1)").arg(rc, 0, 16);
    return false;
  }
  if (!img.changed(out)) return false;
  if (preview) p->setScaleFile(out, 1);
  return true;
}

bool BeautyAlgorthm::colourStepAlone(PicProParam* p, ColourStep step, bool preview) {
  ChainImage img;
  const bool ok = colourStep(p, step, preview, img);
  return img.flush() && ok;
}

bool BeautyAlgorthm::proBaseProcessApi(PicProParam* p, QString&) { return colourStepAlone(p, ColourStep::Basic, true); }
bool BeautyAlgorthm::multiProBaseProcessApi(PicProParam* p, QString&) {
  return colourStepAlone(p, ColourStep::Basic, false);
}
bool BeautyAlgorthm::proBasicShadowHighlight(PicProParam* p, QString&) {
  return colourStepAlone(p, ColourStep::ShadowHighlight, true);
}
bool BeautyAlgorthm::multiProBasicShadowHighlight(PicProParam* p, QString&) {
  return colourStepAlone(p, ColourStep::ShadowHighlight, false);
}
bool BeautyAlgorthm::proBasicColorBalance(PicProParam* p, QString&) {
  return colourStepAlone(p, ColourStep::ColorBalance, true);
}
bool BeautyAlgorthm::multiProBasicColorBalance(PicProParam* p, QString&) {
  return colourStepAlone(p, ColourStep::ColorBalance, false);
}
bool BeautyAlgorthm::proBaseProcessApi(PicProParam* p, QString&, ChainImage& img) {
  return colourStep(p, ColourStep::Basic, true, img);
}
bool BeautyAlgorthm::multiProBaseProcessApi(PicProParam* p, QString&, ChainImage& img) {
  return colourStep(p, ColourStep::Basic, false, img);
}
bool BeautyAlgorthm::proBasicShadowHighlight(PicProParam* p, QString&, ChainImage& img) {
  return colourStep(p, ColourStep::ShadowHighlight, true, img);
}
bool BeautyAlgorthm::multiProBasicShadowHighlight(PicProParam* p, QString&, ChainImage& img) {
  return colourStep(p, ColourStep::ShadowHighlight, false, img);
}
bool BeautyAlgorthm::proBasicColorBalance(PicProParam* p, QString&, ChainImage& img) {
  return colourStep(p, ColourStep::ColorBalance, true, img);
}
bool BeautyAlgorthm::multiProBasicColorBalance(PicProParam* p, QString&, ChainImage& img) {
  return colourStep(p, ColourStep::ColorBalance, false, img);
}

bool BeautyAlgorthm::blackwhite(PicProParam* p, bool preview, QString& err, ChainImage& img) {
  if (!p) return false;
  if (!PicProParam::isTagBasicBlackwhiteSet(p->getBlackWhite())) return true;
  const QString in = preview ? p->getProFile() : p->m_exportFile;
  const QString out = preview ? previewOutputFile(p) : in;
  img.bind(in);
  if (img.pending()) {
    // The picture not yet written is sent as it is: the same upload as from
    // its file, without writing and decoding it first.
    const QImage* px = img.pixels();
    const QImage view(px->constBits(), px->width(), px->height(), px->bytesPerLine(), QImage::Format_RGB32);
    QImage answer;
    if (!basic_blackwhite(*p->getBlackWhite(), view, out, kBlackwhiteTimeoutMs, answer, err)) return false;
    if (!answer.isNull()) img.replace(answer, out, ChainImage::Encoding::RemoteAnswer);
  } else {
    if (!basic_blackwhite(*p->getBlackWhite(), in, out, kBlackwhiteTimeoutMs, err)) return false;
    img.dropPixels();
  }
  // A reply that was no picture leaves no new file to show.
  if (preview && (img.file() == out || QFileInfo::exists(out))) p->setScaleFile(out, 1);
  return true;
}

bool BeautyAlgorthm::proBasicBlackwhite(PicProParam* p, QString& err) {
  ChainImage img;
  const bool ok = blackwhite(p, true, err, img);
  return img.flush() && ok;
}
bool BeautyAlgorthm::multiProBasicBlackwhite(PicProParam* p, QString& err) {
  ChainImage img;
  const bool ok = blackwhite(p, false, err, img);
  return img.flush() && ok;
}
bool BeautyAlgorthm::proBasicBlackwhite(PicProParam* p, QString& err, ChainImage& img) {
  return blackwhite(p, true, err, img);
}
bool BeautyAlgorthm::multiProBasicBlackwhite(PicProParam* p, QString& err, ChainImage& img) {
  return blackwhite(p, false, err, img);
}

bool BeautyAlgorthm::proColorTransfer(PicProParam* p, QString&) {
  if (!p) return false;
  // The transfer itself does not exist; the file is left as it is.
  return !PicProParam::isTagBasicColorBalanceSet(p->getColorBalance());
}
