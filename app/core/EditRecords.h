// The editing records of one photo and the effect commands that write them.
//
// A photo's adjustments are five plain records and the body-shaping pair: one
// face and skin record per region (region 0 the whole image, region i the
// person i) and four photo-wide records. The effect panel changes one field at
// a time by sending an eFaceEffectToolCmd with an integer; the command table
// (kEffectCommands) says which field each command writes. The field tables
// name every field once; the preset JSON keys are these names.
#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// Per-region face and skin record. The 24 integers are the engine's parameter
// block in the engine's order and are handed to it unchanged.
struct tagBeautyAlgorthmParamApi {
  QString settingId;  // id of the preset last applied to this region
  int32_t eyebagRemoveRatio = 0;
  int32_t nasolabialFoldsRemoveRatio = 0;
  int32_t eyewinklesRemoveRatio = 0;
  int32_t faceLiftRatio = 0;
  int32_t bigeyeRatio = 0;
  int32_t faceSteroRatio = 0;
  int32_t lightEyeRatio = 0;
  int32_t isEyelid = 0;
  int32_t isSmile = 0;
  int32_t isWhiteTeeth = 0;
  int32_t whiteTeethRatio = 0;
  int32_t isBeautyTeeth = 0;
  int32_t faceZXHSoftRatio = 0;
  int32_t faceZXHSteroRatio = 0;
  int32_t skinSteroRatio = 0;
  int32_t skinWhiteRatio = 0;
  int32_t skinHongrunRatio = 0;
  int32_t skinDetailsRatio = 0;
  int32_t isSpotRemove = 0;
  int32_t autoSkinColorUnifyRatio = 0;
  int32_t skinBeautyRatio = 0;
  int32_t skinSoftRatio = 0;
  int32_t hairColorUnifyRatio = 0;
  int32_t customSkinColorValue = 0;
};

// Photo-wide basic adjustment.
struct BasicProcessParamsBase {
  int32_t lightness = 0;
  int32_t contrast = 0;
  int32_t saturation = 0;
  int32_t colortempature = 0;
  int32_t autoColorRatio = 0;
  bool operator==(const BasicProcessParamsBase&) const = default;
};

// Photo-wide highlight and shadow.
struct tagBasicShadowHighlight {
  int32_t highlight = 0;
  int32_t shadow = 0;
  bool operator==(const tagBasicShadowHighlight&) const = default;
};

// Photo-wide weights of the remote black-and-white conversion.
struct tagBasicBlackwhite {
  int32_t kRed = 0;
  int32_t kGreen = 0;
  int32_t kBlue = 0;
  int32_t kYellow = 0;
  int32_t kCyan = 0;
  int32_t kMagenta = 0;
  bool operator==(const tagBasicBlackwhite&) const = default;
};

// Photo-wide colour balance. skinRatio and bgRatio travel with the record
// (copies, comparisons, presets) but the engine's colour balance ignores them.
struct tagBasicColorBalance {
  int32_t cyan = 0;
  int32_t magenta = 0;
  int32_t yellow = 0;
  int32_t channel = 0;  // 0 all channels, 1 red, 2 green, 3 blue
  bool preserveLuminosity = false;
  int32_t skinRatio = 0;
  int32_t bgRatio = 0;
  bool operator==(const tagBasicColorBalance&) const = default;
};

// The body-shaping pair: degree (shaping runs from 11 on) and roi
// (0 arms, 1 legs, 2 whole body), held by a photo as int32_t[2].
constexpr int32_t kBodyShapingDefaultDegree = 10;
constexpr int32_t kBodyShapingDefaultRoi = 2;
constexpr int32_t kBodyShapingMinDegree = 11;

// One preset: one region's face and skin values and all photo-wide values.
// beautyParam.settingId is the settingId of the region the preset was taken
// from; id is the preset's own identity ("{xxxxxxxx-xxxx-...}"), empty in a
// preset built from a photo.
struct tagSettingProParam {
  QString id;
  QString name;
  tagBeautyAlgorthmParamApi beautyParam;
  int32_t degree = kBodyShapingDefaultDegree;
  int32_t roi = kBodyShapingDefaultRoi;
  BasicProcessParamsBase baseProcessParam;
  tagBasicShadowHighlight shadowHighLight;
  tagBasicBlackwhite blackWhite;
  tagBasicColorBalance colorBalance;
};

// The effect commands of the panel; each writes exactly one field.
enum eFaceEffectToolCmd : int {
  eFaceEffectToolCmd_lightness = 0,
  eFaceEffectToolCmd_contrast = 1,
  eFaceEffectToolCmd_saturation = 2,
  eFaceEffectToolCmd_colortempature = 3,
  eFaceEffectToolCmd_autoColorRatio = 4,
  eFaceEffectToolCmd_highlight = 5,
  eFaceEffectToolCmd_shadow = 6,
  eFaceEffectToolCmd_kRed = 7,
  eFaceEffectToolCmd_kGreen = 8,
  eFaceEffectToolCmd_kBlue = 9,
  eFaceEffectToolCmd_kYellow = 10,
  eFaceEffectToolCmd_kCyan = 11,
  eFaceEffectToolCmd_kMagenta = 12,
  eFaceEffectToolCmd_cyan = 13,
  eFaceEffectToolCmd_magenta = 14,
  eFaceEffectToolCmd_yellow = 15,
  eFaceEffectToolCmd_channel = 16,
  eFaceEffectToolCmd_preserveLuminosity = 17,
  eFaceEffectToolCmd_eyebagRemoveRatio = 18,
  eFaceEffectToolCmd_nasolabialFoldsRemoveRatio = 19,
  eFaceEffectToolCmd_eyewinklesRemoveRatio = 20,
  eFaceEffectToolCmd_faceLiftRatio = 21,
  eFaceEffectToolCmd_bigeyeRatio = 22,
  eFaceEffectToolCmd_faceSteroRatio = 23,
  eFaceEffectToolCmd_lightEyeRatio = 24,
  eFaceEffectToolCmd_isEyelid = 25,
  eFaceEffectToolCmd_isSmile = 26,
  eFaceEffectToolCmd_isWhiteTeeth = 27,
  eFaceEffectToolCmd_whiteTeethRatio = 28,
  eFaceEffectToolCmd_isBeautyTeeth = 29,
  eFaceEffectToolCmd_faceZXHSoftRatio = 30,
  eFaceEffectToolCmd_faceZXHSteroRatio = 31,
  eFaceEffectToolCmd_skinSteroRatio = 32,
  eFaceEffectToolCmd_skinWhiteRatio = 33,
  eFaceEffectToolCmd_skinHongrunRatio = 34,
  eFaceEffectToolCmd_skinDetailsRatio = 35,
  eFaceEffectToolCmd_isSpotRemove = 36,
  eFaceEffectToolCmd_autoSkinColorUnifyRatio = 37,
  eFaceEffectToolCmd_skinBeautyRatio = 38,
  eFaceEffectToolCmd_skinSoftRatio = 39,
  eFaceEffectToolCmd_hairColorUnifyRatio = 40,
  eFaceEffectToolCmd_customSkinColorValue = 41,
  eFaceEffectToolCmd_skinRatio = 42,
  eFaceEffectToolCmd_bgRatio = 43,
  eFaceEffectToolCmd_bodyShapingRatio = 1001,
  eFaceEffectToolCmd_bodyShapingPart = 1002,
  eFaceEffectToolCmd_faceRecognition = 1003,
  eFaceEffectToolCmd_previewScale = 1004,
};
Q_DECLARE_METATYPE(eFaceEffectToolCmd)

// The fields of each record in declaration order, each named once here: the
// field tables, the command table and the copy into the engine's parameter
// block are generated from these lists. X(name) is expanded for every field;
// the command that writes a field is eFaceEffectToolCmd_<name>.
// clang-format off
#define HALVO_BEAUTY_PARAM_FIELDS(X)                                                                          \
  X(eyebagRemoveRatio) X(nasolabialFoldsRemoveRatio) X(eyewinklesRemoveRatio) X(faceLiftRatio) X(bigeyeRatio) \
  X(faceSteroRatio) X(lightEyeRatio) X(isEyelid) X(isSmile) X(isWhiteTeeth) X(whiteTeethRatio)                \
  X(isBeautyTeeth) X(faceZXHSoftRatio) X(faceZXHSteroRatio) X(skinSteroRatio) X(skinWhiteRatio)               \
  X(skinHongrunRatio) X(skinDetailsRatio) X(isSpotRemove) X(autoSkinColorUnifyRatio) X(skinBeautyRatio)       \
  X(skinSoftRatio) X(hairColorUnifyRatio) X(customSkinColorValue)
// clang-format on
#define HALVO_BASIC_PROCESS_FIELDS(X) X(lightness) X(contrast) X(saturation) X(colortempature) X(autoColorRatio)
#define HALVO_SHADOW_HIGHLIGHT_FIELDS(X) X(highlight) X(shadow)
#define HALVO_BLACKWHITE_FIELDS(X) X(kRed) X(kGreen) X(kBlue) X(kYellow) X(kCyan) X(kMagenta)
#define HALVO_COLOR_BALANCE_FIELDS(X) \
  X(cyan) X(magenta) X(yellow) X(channel) X(preserveLuminosity) X(skinRatio) X(bgRatio)

#define HALVO_COUNT_FIELD(name) +1
constexpr std::size_t kBeautyParamCount = 0 HALVO_BEAUTY_PARAM_FIELDS(HALVO_COUNT_FIELD);
constexpr std::size_t kBasicProcessCount = 0 HALVO_BASIC_PROCESS_FIELDS(HALVO_COUNT_FIELD);
constexpr std::size_t kShadowHighlightCount = 0 HALVO_SHADOW_HIGHLIGHT_FIELDS(HALVO_COUNT_FIELD);
constexpr std::size_t kBlackwhiteCount = 0 HALVO_BLACKWHITE_FIELDS(HALVO_COUNT_FIELD);
constexpr std::size_t kColorBalanceCount = 0 HALVO_COLOR_BALANCE_FIELDS(HALVO_COUNT_FIELD);
#undef HALVO_COUNT_FIELD

// Where a field's value is kept: an integer or a switch stored as bool (read
// as 1 or 0).
struct FieldRef {
  int32_t* value = nullptr;
  bool* flag = nullptr;

  explicit operator bool() const { return value || flag; }
  int32_t get() const { return value ? *value : (*flag ? 1 : 0); }
  void set(int32_t v) const {
    if (value)
      *value = v;
    else
      *flag = v != 0;
  }
};

// One field of a record: its name (also its preset JSON key), the member it
// names and the command that writes it.
template <class Record>
struct RecordField {
  const char* name;
  int32_t Record::*value;
  bool Record::*flag;
  eFaceEffectToolCmd cmd;

  FieldRef in(Record& r) const { return value ? FieldRef{&(r.*value), nullptr} : FieldRef{nullptr, &(r.*flag)}; }
  int32_t get(const Record& r) const { return value ? r.*value : (r.*flag ? 1 : 0); }
  void set(Record& r, int32_t v) const { in(r).set(v); }
};

// The fields of each record in declaration order.
extern const std::array<RecordField<tagBeautyAlgorthmParamApi>, kBeautyParamCount> kBeautyParamFields;
extern const std::array<RecordField<BasicProcessParamsBase>, kBasicProcessCount> kBasicProcessFields;
extern const std::array<RecordField<tagBasicShadowHighlight>, kShadowHighlightCount> kShadowHighlightFields;
extern const std::array<RecordField<tagBasicBlackwhite>, kBlackwhiteCount> kBlackwhiteFields;
extern const std::array<RecordField<tagBasicColorBalance>, kColorBalanceCount> kColorBalanceFields;
// The body-shaping pair's names, by position in the pair.
extern const std::array<const char*, 2> kBodyShapingFields;

// What a command writes.
enum class EffectTarget {
  BeautyParam,      // the selected region's tagBeautyAlgorthmParamApi
  BasicProcess,     // BasicProcessParamsBase
  ShadowHighlight,  // tagBasicShadowHighlight
  Blackwhite,       // tagBasicBlackwhite
  ColorBalance,     // tagBasicColorBalance
  BodyShaping,      // the body-shaping pair
  Recognition,      // the photo's person-recognition flag (no record)
  PreviewScale,     // the preview scale setting (no record)
};

// One row of the command table: the command, its target and the position of
// the written field in the target's field table (or pair).
struct EffectCommand {
  eFaceEffectToolCmd cmd;
  EffectTarget target;
  int field;
};

// Every record field's command, the body-shaping pair's two and the two
// commands without a record, ordered by command value.
extern const std::array<EffectCommand, kBeautyParamCount + kBasicProcessCount + kShadowHighlightCount +
                                           kBlackwhiteCount + kColorBalanceCount + 4>
    kEffectCommands;

// The table row of a command value, or null for a value outside the table.
const EffectCommand* findEffectCommand(int cmd);

// True when any field among the first `count` of the table is non-zero.
template <class Record, std::size_t N>
bool anyFieldSet(const Record& r, const std::array<RecordField<Record>, N>& fields, std::size_t first = 0,
                 std::size_t count = N) {
  for (std::size_t i = first; i < first + count && i < N; ++i)
    if (fields[i].get(r) != 0) return true;
  return false;
}

// True when the 24 face and skin integers of a and b are equal (settingId is
// not compared).
bool sameBeautyValues(const tagBeautyAlgorthmParamApi& a, const tagBeautyAlgorthmParamApi& b);

// Copies the 24 face and skin integers (not settingId).
void copyBeautyValues(tagBeautyAlgorthmParamApi& to, const tagBeautyAlgorthmParamApi& from);

// The 24 face and skin integers in the engine's parameter order.
std::array<int32_t, kBeautyParamCount> beautyValues(const tagBeautyAlgorthmParamApi& r);
