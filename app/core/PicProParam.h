// Everything known about one photo while it is edited: its paths, one face and
// skin record per region, the photo-wide records, the person regions of the
// preview and of an export, the preview image and, during an export, the
// export image.
//
// A region is a position in the rectangle list of the current mode (preview
// lists, or export lists while the export flag is set) and the record at the
// same position of m_beautyParams. Region 0 is the whole image. The class has
// no lock: the GUI thread, the processing worker and the recognition thread
// take turns on it (the GUI thread waits in the busy dialog meanwhile).
#pragma once

#include "EditRecords.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

// An owned image that copies by value, so copies of a photo never share one.
class OwnedImage {
 public:
  OwnedImage() = default;
  OwnedImage(const OwnedImage& o) : m_img(o.m_img ? std::make_unique<QImage>(*o.m_img) : nullptr) {}
  OwnedImage& operator=(const OwnedImage& o) {
    if (this != &o) m_img = o.m_img ? std::make_unique<QImage>(*o.m_img) : nullptr;
    return *this;
  }
  OwnedImage(OwnedImage&&) noexcept = default;
  OwnedImage& operator=(OwnedImage&&) noexcept = default;

  QImage* get() const { return m_img.get(); }
  void create() {
    if (!m_img) m_img = std::make_unique<QImage>();
  }
  void reset() { m_img.reset(); }

 private:
  std::unique_ptr<QImage> m_img;
};

class PicProParam {
 public:
  PicProParam() = default;

  // Files.
  void setSrcFile(QString file);
  QString getSrcFile() const;
  // m_proFile = path; keep == 0 also makes it the work copy.
  void setScaleFile(QString path, int keep);
  QString getSrcScaleFile() const;
  // The file a processing step starts from: the source while exporting,
  // else the processed preview.
  QString getProFile() const;

  // Export mode: on creates the export image, off drops it together with the
  // export regions and the face thumbnails.
  void setExport(bool on);
  bool isExprot() const;

  // Regions of the current mode.
  void addRegion(QRect rect, cv::Mat mask);
  int getRegionCount() const;
  // A region index outside the list gives a null rectangle, a null pointer or
  // an empty matrix (with a warning).
  QRect getRegionRect(int i) const;
  QImage* getRegionImg(int i);
  cv::Mat getRegionMask(int i) const;
  // Thumbnail i, thumbnail 0 for an index out of range, a null image when
  // there is no thumbnail at all.
  const QImage* getFaceImg(int i) const;
  int getCurSelectRegion() const;
  void setCurSelectRegion(int region);
  // Person recognition for this photo.
  void region(QString& err);

  // Records.
  int getBeautyAlgParamSize() const;
  // The record of region i (the bool is not used); null for an index out of
  // range.
  tagBeautyAlgorthmParamApi* geRegionBeautyParamApi(int i, bool = false);
  int geRegionBeautyParamApiSettingIndex() const;
  BasicProcessParamsBase* getBaseProcessParam();
  tagBasicShadowHighlight* getShadowHighLight();
  tagBasicBlackwhite* getBlackWhite();
  tagBasicColorBalance* getColorBalance();
  int32_t* getBodyShaping();

  // Whether a record holds anything for its processing step.
  static bool isBeautyAlgorthmParamApiSet(const tagBeautyAlgorthmParamApi* p);
  static bool isBasicProcessParamsBaseSet(const BasicProcessParamsBase* p);
  static bool isTagBasicShadowHighlightSet(const tagBasicShadowHighlight* p);
  static bool isTagBasicBlackwhiteSet(const tagBasicBlackwhite* p);
  static bool isTagBasicColorBalanceSet(const tagBasicColorBalance* p);
  static bool isBasicColorTransferSet(const tagBasicColorBalance* p);

  // Writes one effect command's value into the selected region's record
  // (region 0 when none is selected) or into the photo-wide record it names,
  // then empties the selected region's settingId and marks the photo
  // modified; a value outside the command table writes no field but does the
  // rest. The recognition and preview-scale commands touch nothing here and
  // return false (the panel handles them); every other command returns true.
  bool applyCommand(int cmd, int value);
  // The value of the field an effect command writes, in region's record for
  // a face and skin command; false (and *value untouched) for a region
  // without a record, a command outside the table and the recognition and
  // preview-scale commands.
  bool commandValue(int cmd, int region, int* value) const;

  // Preset exchange.
  tagSettingProParam getSettingProParam(int i) const;
  bool isSameSetting(const tagSettingProParam* p, int i) const;
  void copySetting(const tagSettingProParam* p, int i);
  void copySettingWhenParamIsNull(tagSettingProParam p);
  // The preset's body shaping and photo-wide records into this photo.
  void copyPhotoWide(const tagSettingProParam& p);

  // Preview image.
  void createProImage();
  QImage* getProImage();
  // Drops the processed preview image of a photo that is not shown (a
  // preview image is some 24 MB), remembering that the photo has one; the
  // next createProImage loads it again.
  void releaseProImage() {
    if (m_proImage.isNull()) return;
    m_proImage = QImage();
    m_proImageReleased = true;
  }
  // Whether the photo has a processed preview image, held or released.
  bool hasProImage() const { return m_proImageReleased || !m_proImage.isNull(); }

  QString m_errMsg;
  QString m_exportFile;
  QString m_name;
  bool m_isRecognition = false;
  bool m_needPro = false;
  bool m_isModified = false;
  bool m_isRestored = false;
  tagBeautyAlgorthmParamApi m_defaultBeautyParam;
  QList<tagBeautyAlgorthmParamApi> m_beautyParams;
  int32_t m_bodyShaping[2] = {kBodyShapingDefaultDegree, kBodyShapingDefaultRoi};
  BasicProcessParamsBase m_baseProcessParam;
  tagBasicShadowHighlight m_shadowHighLight;
  tagBasicBlackwhite m_blackWhite;
  tagBasicColorBalance m_colorBalance;
  QList<QImage> m_regionImgs;
  QList<QRect> m_regionRects;
  std::vector<cv::Mat> m_regionMasks;
  QString m_proFile;
  QString m_srcScaleFile;
  QImage m_proImage;
  bool m_proImageReleased = false;  // m_proImage was loaded, then released
  QList<QImage> m_exportRegionImgs;
  QList<QImage> m_faceImgs;
  QList<QRect> m_exportRegionRects;
  std::vector<cv::Mat> m_exportRegionMasks;
  QString m_srcFile;
  OwnedImage m_exportImage;
  int32_t m_curSelectRegion = -1;
  bool m_isExport = false;

 private:
  bool validRecord(int i) const { return i >= 0 && i < m_beautyParams.size(); }
  // Where the field of command c lives (region's record for a face and skin
  // command); empty for a region without a record and for the commands
  // without a field.
  FieldRef commandField(const EffectCommand& c, int region);
};

// Matrix to image: one channel gives Grayscale8 and four channels ARGB32 over
// the matrix's own pixels (the caller keeps the matrix alive); three channels
// give a deep-copied RGB888 image from BGR; anything else a null image.
QImage cvMatToQImage(const cv::Mat& mat);

// Whether two rectangles overlap on both axes; whether any two rectangles of a
// list do.
bool isCollision(cv::Rect* a, cv::Rect* b);
bool isCollision(std::vector<cv::Rect> rects);
