/*
 * Holds the editing state of one photo and switches it between preview and export. Regions, masks
 * and region images exist once per mode and the export flag picks the set, while the beauty
 * records and the photo-wide records are shared by both. Effect commands and presets write into
 * those records, and the image loader decodes the file that the current mode starts from.
 * Recognition fills the regions from a second thread, so the export flag must be set before it
 * starts.
 */
#include "PicProParam.h"

#include "BodyRecognition.h"
#include "ChainImage.h"
#include "ProgressWidget.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <thread>

void PicProParam::setSrcFile(QString file) { m_srcFile = std::move(file); }
QString PicProParam::getSrcFile() const { return m_srcFile; }

void PicProParam::setScaleFile(QString path, int keep) {
  m_proFile = path;
  if (keep == 0) m_srcScaleFile = path;
}

QString PicProParam::getSrcScaleFile() const { return m_srcScaleFile; }
QString PicProParam::getProFile() const { return m_isExport ? m_srcFile : m_proFile; }

// Switching on keeps an export image that already exists. Switching off leaves m_beautyParams
// alone, so there can be more records than regions afterwards.
void PicProParam::setExport(bool on) {
  m_isExport = on;
  if (on) {
    m_exportImage.create();
    return;
  }
  m_exportRegionRects.clear();
  m_exportRegionMasks.clear();
  m_exportRegionImgs.clear();
  m_faceImgs.clear();
  m_exportImage.reset();
}

bool PicProParam::isExprot() const { return m_isExport; }

// The three lists of a mode grow together, which keeps one index valid for rectangle, mask and
// image. The matrix is stored as a header that shares its pixels with the caller's.
void PicProParam::addRegion(QRect rect, cv::Mat mask) {
  if (m_isExport) {
    m_exportRegionRects.append(rect);
    m_exportRegionMasks.push_back(mask);
    m_exportRegionImgs.append(QImage());
  } else {
    m_regionRects.append(rect);
    m_regionMasks.push_back(mask);
    m_regionImgs.append(QImage());
  }
  // Every region has a record: a new one starts as the template.
  if (m_beautyParams.size() < m_exportRegionRects.size()) m_beautyParams.append(m_defaultBeautyParam);
  // Both modes use the same records, so one is added only when the longer list outgrows them: with
  // 3 preview regions and 3 records, the first three export regions reuse records 0 to 2 and a
  // fourth appends one. A single append is enough because a call adds a single region.
  if (m_beautyParams.size() < m_regionRects.size()) m_beautyParams.append(m_defaultBeautyParam);
}

int PicProParam::getRegionCount() const { return int(m_isExport ? m_exportRegionRects.size() : m_regionRects.size()); }

namespace {
bool inRange(int i, qsizetype size, const char* what) {
  if (i >= 0 && i < size) return true;
  qWarning("%s: region %d does not exist (%lld regions)", what, i, static_cast<long long>(size));
  return false;
}
}  // namespace

QRect PicProParam::getRegionRect(int i) const {
  const QList<QRect>& rects = m_isExport ? m_exportRegionRects : m_regionRects;
  return inRange(i, rects.size(), "getRegionRect") ? rects[i] : QRect();
}

// The pointer leads into the list itself, so a later addRegion in the same mode may invalidate it,
// as does leaving export mode for an export image.
QImage* PicProParam::getRegionImg(int i) {
  QList<QImage>& imgs = m_isExport ? m_exportRegionImgs : m_regionImgs;
  return inRange(i, imgs.size(), "getRegionImg") ? &imgs[i] : nullptr;
}

cv::Mat PicProParam::getRegionMask(int i) const {
  const std::vector<cv::Mat>& masks = m_isExport ? m_exportRegionMasks : m_regionMasks;
  return inRange(i, qsizetype(masks.size()), "getRegionMask") ? masks[size_t(i)] : cv::Mat();
}

// Never returns null: without thumbnails the caller gets one shared null image, so it has to test
// isNull() and not the pointer.
const QImage* PicProParam::getFaceImg(int i) const {
  static const QImage noFace;
  if (m_faceImgs.isEmpty()) return &noFace;
  if (i < 0 || i >= m_faceImgs.size()) i = 0;
  return &m_faceImgs[i];
}

int PicProParam::getCurSelectRegion() const { return m_curSelectRegion; }
void PicProParam::setCurSelectRegion(int region) { m_curSelectRegion = region; }

int PicProParam::getBeautyAlgParamSize() const { return int(m_beautyParams.size()); }

// Points into m_beautyParams; adding a region can append a record and move the others, so the
// pointer should not be kept across addRegion.
tagBeautyAlgorthmParamApi* PicProParam::geRegionBeautyParamApi(int i, bool) {
  return inRange(i, m_beautyParams.size(), "geRegionBeautyParamApi") ? &m_beautyParams[i] : nullptr;
}

// Gives the lowest index whose record has a field set, or -1 when no record has one.
int PicProParam::geRegionBeautyParamApiSettingIndex() const {
  for (qsizetype i = 0; i < m_beautyParams.size(); ++i)
    if (isBeautyAlgorthmParamApiSet(&m_beautyParams[i])) return int(i);
  return -1;
}

BasicProcessParamsBase* PicProParam::getBaseProcessParam() { return &m_baseProcessParam; }
tagBasicShadowHighlight* PicProParam::getShadowHighLight() { return &m_shadowHighLight; }
tagBasicBlackwhite* PicProParam::getBlackWhite() { return &m_blackWhite; }
tagBasicColorBalance* PicProParam::getColorBalance() { return &m_colorBalance; }
int32_t* PicProParam::getBodyShaping() { return m_bodyShaping; }

bool PicProParam::isBeautyAlgorthmParamApiSet(const tagBeautyAlgorthmParamApi* p) {
  return anyFieldSet(*p, kBeautyParamFields);
}
bool PicProParam::isBasicProcessParamsBaseSet(const BasicProcessParamsBase* p) {
  return anyFieldSet(*p, kBasicProcessFields);
}
bool PicProParam::isTagBasicShadowHighlightSet(const tagBasicShadowHighlight* p) {
  return anyFieldSet(*p, kShadowHighlightFields);
}
bool PicProParam::isTagBasicBlackwhiteSet(const tagBasicBlackwhite* p) { return anyFieldSet(*p, kBlackwhiteFields); }
// cyan, magenta, yellow, channel and preserveLuminosity decide; skinRatio and
// bgRatio (the last two fields) are the colour-transfer test's.
bool PicProParam::isTagBasicColorBalanceSet(const tagBasicColorBalance* p) {
  return anyFieldSet(*p, kColorBalanceFields, 0, 5);
}
bool PicProParam::isBasicColorTransferSet(const tagBasicColorBalance* p) {
  return anyFieldSet(*p, kColorBalanceFields, 5, 2);
}

// Turns a command into a reference to the field it controls, shared by the writing and the reading
// side. The field number indexes the table of its own target without a range check, so the command
// table must pair the two correctly. For body shaping, 0 is the degree and 1 the roi.
FieldRef PicProParam::commandField(const EffectCommand& c, int region) {
  const auto field = static_cast<std::size_t>(c.field);
  switch (c.target) {
    case EffectTarget::BeautyParam:
      return validRecord(region) ? kBeautyParamFields[field].in(m_beautyParams[region]) : FieldRef{};
    case EffectTarget::BasicProcess:
      return kBasicProcessFields[field].in(m_baseProcessParam);
    case EffectTarget::ShadowHighlight:
      return kShadowHighlightFields[field].in(m_shadowHighLight);
    case EffectTarget::Blackwhite:
      return kBlackwhiteFields[field].in(m_blackWhite);
    case EffectTarget::ColorBalance:
      return kColorBalanceFields[field].in(m_colorBalance);
    case EffectTarget::BodyShaping:
      return FieldRef{&m_bodyShaping[field], nullptr};
    case EffectTarget::Recognition:
    case EffectTarget::PreviewScale:
      break;
  }
  return FieldRef{};
}

bool PicProParam::applyCommand(int cmd, int value) {
  const EffectCommand* c = findEffectCommand(cmd);
  // Has to come before the changes below: these commands must neither clear a settingId nor mark
  // the photo modified, as that mark makes copySettingWhenParamIsNull skip the photo.
  if (c && (c->target == EffectTarget::Recognition || c->target == EffectTarget::PreviewScale)) return false;
  const int region = m_curSelectRegion < 0 ? 0 : m_curSelectRegion;
  if (c) {
    if (const FieldRef f = commandField(*c, region)) f.set(value);
  }
  // copySetting stores the preset's id here; after a single edit the record no longer stands for
  // that preset.
  if (validRecord(region)) m_beautyParams[region].settingId.clear();
  m_isModified = true;
  return true;
}

bool PicProParam::commandValue(int cmd, int region, int* value) const {
  const EffectCommand* c = findEffectCommand(cmd);
  if (!c) return false;
  // Only read: the lookup is shared with applyCommand.
  const FieldRef f = const_cast<PicProParam*>(this)->commandField(*c, region);
  if (!f) return false;
  *value = f.get();
  return true;
}

tagSettingProParam PicProParam::getSettingProParam(int i) const {
  tagSettingProParam p;
  // An index without a record leaves the beauty part at its defaults, while the photo-wide part is
  // still filled in.
  if (validRecord(i)) p.beautyParam = m_beautyParams[i];
  p.degree = m_bodyShaping[0];
  p.roi = m_bodyShaping[1];
  p.baseProcessParam = m_baseProcessParam;
  p.shadowHighLight = m_shadowHighLight;
  p.blackWhite = m_blackWhite;
  p.colorBalance = m_colorBalance;
  return p;
}

bool PicProParam::isSameSetting(const tagSettingProParam* p, int i) const {
  // A region without a record counts as the same, even if the photo-wide values differ from the
  // preset.
  if (!validRecord(i)) return true;
  return sameBeautyValues(m_beautyParams[i], p->beautyParam) && m_bodyShaping[0] == p->degree &&
         m_bodyShaping[1] == p->roi && m_baseProcessParam == p->baseProcessParam &&
         m_shadowHighLight == p->shadowHighLight && m_blackWhite == p->blackWhite && m_colorBalance == p->colorBalance;
}

void PicProParam::copyPhotoWide(const tagSettingProParam& p) {
  m_bodyShaping[0] = p.degree;
  m_bodyShaping[1] = p.roi;
  m_baseProcessParam = p.baseProcessParam;
  m_shadowHighLight = p.shadowHighLight;
  m_blackWhite = p.blackWhite;
  m_colorBalance = p.colorBalance;
}

// Only record i takes the beauty values and the preset's id, but the photo-wide part changes for
// the whole photo. An invalid index changes nothing at all, and the modified mark is left as it
// was.
void PicProParam::copySetting(const tagSettingProParam* p, int i) {
  if (!validRecord(i)) return;
  copyBeautyValues(m_beautyParams[i], p->beautyParam);
  m_beautyParams[i].settingId = p->id;
  copyPhotoWide(*p);
}

void PicProParam::copySettingWhenParamIsNull(tagSettingProParam p) {
  // An edited photo keeps its own values, unless it is marked restored; createProImage clears that
  // mark, after which the edits count again.
  if (m_isModified && !m_isRestored) return;
  // The template is replaced as well, so regions added later start from the same preset as the
  // existing ones.
  m_defaultBeautyParam = p.beautyParam;
  for (tagBeautyAlgorthmParamApi& r : m_beautyParams) r = p.beautyParam;
  copyPhotoWide(p);
  m_needPro = true;
}

void PicProParam::createProImage() {
  m_proImageReleased = false;
  // Decoded into memory asked for as huge pages (an unreadable file leaves a
  // null image).
  QImage img;
  QFile file(getProFile());
  if (file.open(QIODevice::ReadOnly)) img = ChainImage::decode(file.readAll());
  // Tested before the export case, so a restored photo loads into the preview image even while
  // exporting. The mark is used up by this one load.
  if (m_isRestored) {
    m_proImage = img;
    m_isRestored = false;
  } else if (m_isExport && m_exportImage.get()) {
    *m_exportImage.get() = img;
  } else {
    m_proImage = img;
  }
}

QImage* PicProParam::getProImage() {
  if (m_isExport && m_exportImage.get()) return m_exportImage.get();
  return &m_proImage;
}

QImage cvMatToQImage(const cv::Mat& mat) {
  const int w = mat.cols, h = mat.rows;
  // Matrix rows may be padded or belong to a larger matrix, so the real row length is passed on
  // instead of letting QImage assume its own alignment.
  const auto step = qsizetype(mat.step);
  switch (mat.type()) {
    case CV_8UC1:
      return QImage(mat.data, w, h, step, QImage::Format_Grayscale8);
    case CV_8UC3:
      return QImage(mat.data, w, h, step, QImage::Format_RGB888).rgbSwapped();
    case CV_8UC4:
      return QImage(mat.data, w, h, step, QImage::Format_ARGB32);
    default:
      qWarning().noquote() << QStringLiteral("cv::Mat 类型不支持转换为 QImage");
      return QImage();
  }
}

namespace {
// a's start within [b's start, b's end) or b's start within [a's start, a's end].
bool axisOverlap(int aStart, int aExtent, int bStart, int bExtent) {
  // The two ends differ, so order matters where ranges just touch: start 0, extent 10 followed by
  // start 10 counts as overlap, the same ranges swapped do not.
  return (aStart >= bStart && aStart < bStart + bExtent) || (bStart >= aStart && bStart <= aStart + aExtent);
}
}  // namespace

bool isCollision(cv::Rect* a, cv::Rect* b) {
  return axisOverlap(a->x, a->width, b->x, b->width) && axisOverlap(a->y, a->height, b->y, b->height);
}

// Tests each pair once, the earlier rectangle first; a list with fewer than two gives false.
bool isCollision(std::vector<cv::Rect> rects) {
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j)
      if (isCollision(&rects[i], &rects[j])) return true;
  return false;
}

// Person recognition runs on a thread of its own while the busy dialog waits.
void PicProParam::region(QString& err) {
  ProgressWidget* dialog = ProgressWidget::instance();
  // Taken before the thread starts, so that endWait names the right wait even if recognition
  // finishes before show() is reached.
  const quint64 wait = dialog->nextWait();
  // The thread works on this photo and err while the GUI thread waits below;
  // both outlive it because the wait ends only with the thread's last step.
  std::thread([this, &err, dialog, wait] {
    // An exception leaving a thread function would terminate the program, and it would also skip
    // endWait and leave the dialog waiting.
    try {
      const QString picture = m_srcScaleFile;
      std::vector<cv::Mat> faces, masks;
      std::vector<cv::Rect> rects;
      BodyRecognition().recogn(picture, faces, rects, masks, err);
      // Only complete persons are taken over: 3 rectangles, 3 masks and 2 faces give 2 regions.
      const std::size_t persons = std::min({rects.size(), masks.size(), faces.size()});
      for (std::size_t k = 0; k < persons; ++k) {
        addRegion(QRect(rects[k].x, rects[k].y, rects[k].width, rects[k].height), masks[k]);
        m_faceImgs.append(cvMatToQImage(faces[k]));
      }
    } catch (const std::exception& e) {
      err = BodyRecognition::failure(QString::fromUtf8(e.what()));
    }
    // Must stay the last step and run after a failure too: once the wait ends, region() returns
    // and err may no longer exist.
    dialog->endWait(wait);
  }).detach();
  dialog->show(QStringLiteral("识别中，请稍后"), nullptr);
}
