#include "BeautyAlgorthm.h"

#include "PicProParam.h"
#include "RemoteProcessApi.h"
#include "Utils.h"
#include "ZorvAI.h"
#include "ZorvBase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kBlackwhiteTimeoutMs = 30000;

QString tempFile(const QString& name) { return Utils::tempDir() + "/" + name; }

QString sharedExportMask() { return tempFile(QStringLiteral("Mask_Src_ZorvColor_ProcessFromBuffer_file.jpg")); }

// Person k's mask (k from 0) of the work copy named base.
QString personMask(const QString& base, int k) { return tempFile(base + QString::number(k) + "mask_temp.jpg"); }

QString baseOf(const QString& path) { return QFileInfo(path).baseName(); }

// A BGRA block from f_QJ_ImgBase_ImageLoad, released with free.
struct Pixels {
  std::unique_ptr<unsigned char, decltype(&std::free)> data{nullptr, &std::free};
  int width = 0;
  int height = 0;

  bool load(const QString& path) {
    std::string utf8 = Utils::getGBKStr(path);
    int channels = 0;
    data.reset(f_QJ_ImgBase_ImageLoad(utf8.data(), &width, &height, &channels));
    return data != nullptr;
  }
  bool save(const QString& path) const {
    return f_QJ_ImgBase_ImageSave(Utils::getGBKStr(path).c_str(), width, height, data.get()) == 0;
  }
};

bool sameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  const QFileInfo fa(a), fb(b);
  if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
  return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// Width and height of an image file from its header, without decoding it;
// OpenCV decodes the whole file when the header reader does not know it.
bool imageSize(const QString& path, int& width, int& height) {
  QImageReader reader(path);
  reader.setAutoTransform(false);  // the engine sees the pixels as stored
  const QSize size = reader.size();
  if (size.isValid() && !size.isEmpty()) {
    width = size.width();
    height = size.height();
    return true;
  }
  try {
    const cv::Mat img = cv::imread(Utils::getGBKStr(path), cv::IMREAD_UNCHANGED);
    width = img.cols;
    height = img.rows;
    return !img.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

BeautyAlgorthm* BeautyAlgorthm::instance() {
  static BeautyAlgorthm facade;
  return &facade;
}

BeautyAlgorthm::~BeautyAlgorthm() { releaseBeautyFaceAlgorithm(); }

bool BeautyAlgorthm::loadBeautyFaceAlgorithm() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  if (m_handle) return true;
  // The resource folder beside the program, whatever the working directory.
  const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + "/resource"
                                                   : QStringLiteral("./resource");
  m_handle = ZorvColor_Initialize(Utils::getGBKStr(dir).c_str(), 0);
  return m_handle != nullptr;
}

void BeautyAlgorthm::releaseBeautyFaceAlgorithm() {
  std::lock_guard<std::mutex> lock(m_engineLock);
  if (!m_handle) return;
  ZorvColor_Uninitialize(m_handle);
  m_handle = nullptr;
}

const void* BeautyAlgorthm::handle() const {
  std::lock_guard<std::mutex> lock(m_engineLock);
  return m_handle;
}

bool BeautyAlgorthm::FaceBeautyApiProcess(QString src, QString mask, int, tagBeautyAlgorthmParamApi* record,
                                          QString dst, bool isMask) {
  try {
    return facePass(src, mask, record, dst, isMask);
  } catch (const std::exception& e) {  // out of memory while converting paths or loading
    qWarning() << "face pass:" << e.what();
    return false;
  }
}

bool BeautyAlgorthm::facePass(const QString& src, const QString& mask, tagBeautyAlgorthmParamApi* record,
                              const QString& dst, bool isMask) {
  if (!record || !QFileInfo::exists(src)) return false;
  Pixels image;
  if (!image.load(src)) return false;
  Pixels maskPixels;
  if (isMask) {
    if (!QFileInfo::exists(mask) || !maskPixels.load(mask)) return false;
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

  const std::array<int32_t, 24> values = beautyValues(*record);
  ZorvParams params;
  static_assert(sizeof(params) == sizeof(values), "the engine takes the 24 values in record order");
  std::memcpy(&params, values.data(), sizeof(params));

  const int w = image.width, h = image.height;
  const int mw = isMask ? maskPixels.width : w, mh = isMask ? maskPixels.height : h;
  int rc;
  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    rc = ZorvColor_ProcessFromBuffer(m_handle, image.data.get(), w, h, w * 4, maskPixels.data.get(), mw, mh, mw * 4,
                                     params);
  }
  if (rc != 0) qDebug() << "ZorvColor_ProcessFromBuffer:" << Qt::hex << rc << src;
  // The output always follows the input, so a failed pass into another file
  // still leaves the input there; a failed pass in place leaves the bytes.
  if (rc != 0 && sameFile(src, dst)) return false;
  const bool saved = image.save(dst);
  return rc == 0 && saved;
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

bool BeautyAlgorthm::proFaceBeautyApi(PicProParam* p, int, QString&) {
  if (!p) return false;
  const QString workCopy = p->getSrcScaleFile();
  const QString base = baseOf(workCopy);
  const QString out = processedPreviewFile(workCopy);
  QString input = tempFile(QStringLiteral("api_src.jpg"));
  try {
    const cv::Mat img = cv::imread(Utils::getGBKStr(workCopy), cv::IMREAD_UNCHANGED);
    if (img.empty() || !cv::imwrite(Utils::getGBKStr(input), img)) return false;
  } catch (const cv::Exception& e) {
    qDebug() << "proFaceBeautyApi:" << e.what();
    return false;
  }
  bool ok = true;
  for (int i = 0; i < p->getBeautyAlgParamSize(); ++i) {
    tagBeautyAlgorthmParamApi* record = p->geRegionBeautyParamApi(i);
    if (i == 0)
      ok = FaceBeautyApiProcess(input, personMask(base, 0), 0, record, out, false) && ok;
    else
      ok = FaceBeautyApiProcess(input, personMask(base, i - 1), 0, record, out, true) && ok;
    input = out;
  }
  p->setScaleFile(out, 1);
  return ok;
}

bool BeautyAlgorthm::fullSizeFacePass(PicProParam* p) {
  if (!p) return false;
  QString input = p->getSrcFile();
  const QString dst = p->m_exportFile;
  const QString base = baseOf(p->getSrcScaleFile());
  const QString mask = sharedExportMask();
  int width = 0, height = 0;
  if (!imageSize(input, width, height)) return false;
  for (int i = 0; i < p->getBeautyAlgParamSize(); ++i) {
    tagBeautyAlgorthmParamApi* record = p->geRegionBeautyParamApi(i);
    if (i == 0) {
      FaceBeautyApiProcess(input, personMask(base, 0), 0, record, dst, false);
    } else if (saveScaledImage(base, i, width, height, mask)) {
      FaceBeautyApiProcess(input, mask, 0, record, dst, true);
    }
    input = dst;
  }
  return true;
}

bool BeautyAlgorthm::exportFaceBeautyPic(PicProParam* p, QString&) { return fullSizeFacePass(p); }
bool BeautyAlgorthm::multiFaceBeautyPic(PicProParam* p, QString&) { return fullSizeFacePass(p); }

bool BeautyAlgorthm::colourStep(PicProParam* p, ColourStep step, bool preview) {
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
  Pixels image;
  if (!image.load(in)) return false;
  const int w = image.width, h = image.height;
  unsigned char* px = image.data.get();
  int rc = 0;
  {
    std::lock_guard<std::mutex> lock(m_engineLock);
    switch (step) {
      case ColourStep::Basic:
        rc = ZorvColor_BasicProcessFromBuffer(m_handle, px, w, h, w * 4, basic.lightness, basic.contrast,
                                              basic.saturation, basic.colortempature, basic.autoColorRatio);
        break;
      case ColourStep::ShadowHighlight:
        rc = ZorvColor_BasicShadowHighlightFromBuffer(m_handle, px, w, h, w * 4, sh.highlight, sh.shadow);
        break;
      case ColourStep::ColorBalance:
        rc = ZorvColor_BasicColorBalanceFromBuffer(m_handle, px, w, h, w * 4, cb.cyan, cb.magenta, cb.yellow,
                                                   cb.channel, cb.preserveLuminosity);
        break;
    }
  }
  // A failed engine call changed nothing: the file keeps its bytes.
  if (rc != 0) {
    qDebug() << "colour step failed:" << Qt::hex << rc << in;
    return false;
  }
  if (!image.save(out)) return false;
  if (preview) p->setScaleFile(out, 1);
  return true;
}

bool BeautyAlgorthm::proBaseProcessApi(PicProParam* p, QString&) { return colourStep(p, ColourStep::Basic, true); }
bool BeautyAlgorthm::multiProBaseProcessApi(PicProParam* p, QString&) {
  return colourStep(p, ColourStep::Basic, false);
}
bool BeautyAlgorthm::proBasicShadowHighlight(PicProParam* p, QString&) {
  return colourStep(p, ColourStep::ShadowHighlight, true);
}
bool BeautyAlgorthm::multiProBasicShadowHighlight(PicProParam* p, QString&) {
  return colourStep(p, ColourStep::ShadowHighlight, false);
}
bool BeautyAlgorthm::proBasicColorBalance(PicProParam* p, QString&) {
  return colourStep(p, ColourStep::ColorBalance, true);
}
bool BeautyAlgorthm::multiProBasicColorBalance(PicProParam* p, QString&) {
  return colourStep(p, ColourStep::ColorBalance, false);
}

bool BeautyAlgorthm::proBasicBlackwhite(PicProParam* p, QString& err) {
  if (!p) return false;
  if (!PicProParam::isTagBasicBlackwhiteSet(p->getBlackWhite())) return true;
  const QString out = previewOutputFile(p);
  if (!basic_blackwhite(*p->getBlackWhite(), p->getProFile(), out, kBlackwhiteTimeoutMs, err)) return false;
  // A reply that was no picture leaves no new file to show.
  if (QFileInfo::exists(out)) p->setScaleFile(out, 1);
  return true;
}

bool BeautyAlgorthm::multiProBasicBlackwhite(PicProParam* p, QString& err) {
  if (!p) return false;
  if (!PicProParam::isTagBasicBlackwhiteSet(p->getBlackWhite())) return true;
  return basic_blackwhite(*p->getBlackWhite(), p->m_exportFile, p->m_exportFile, kBlackwhiteTimeoutMs, err);
}

bool BeautyAlgorthm::proColorTransfer(PicProParam* p, QString&) {
  if (!p) return false;
  // The transfer itself does not exist; the file is left as it is.
  return !PicProParam::isTagBasicColorBalanceSet(p->getColorBalance());
}
