// Field tables and the effect command table.
#include "EditRecords.h"

#include <algorithm>

namespace {
template <class R>
constexpr RecordField<R> intField(const char* name, int32_t R::*m) {
  return {name, m, nullptr};
}
template <class R>
constexpr RecordField<R> flagField(const char* name, bool R::*m) {
  return {name, nullptr, m};
}
}  // namespace

#define INT_FIELD(Record, f) intField<Record>(#f, &Record::f)
const std::array<RecordField<tagBeautyAlgorthmParamApi>, 24> kBeautyParamFields = {{
    INT_FIELD(tagBeautyAlgorthmParamApi, eyebagRemoveRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, nasolabialFoldsRemoveRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, eyewinklesRemoveRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, faceLiftRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, bigeyeRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, faceSteroRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, lightEyeRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, isEyelid),
    INT_FIELD(tagBeautyAlgorthmParamApi, isSmile),
    INT_FIELD(tagBeautyAlgorthmParamApi, isWhiteTeeth),
    INT_FIELD(tagBeautyAlgorthmParamApi, whiteTeethRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, isBeautyTeeth),
    INT_FIELD(tagBeautyAlgorthmParamApi, faceZXHSoftRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, faceZXHSteroRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, skinSteroRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, skinWhiteRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, skinHongrunRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, skinDetailsRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, isSpotRemove),
    INT_FIELD(tagBeautyAlgorthmParamApi, autoSkinColorUnifyRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, skinBeautyRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, skinSoftRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, hairColorUnifyRatio),
    INT_FIELD(tagBeautyAlgorthmParamApi, customSkinColorValue),
}};
const std::array<RecordField<BasicProcessParamsBase>, 5> kBasicProcessFields = {{
    INT_FIELD(BasicProcessParamsBase, lightness),
    INT_FIELD(BasicProcessParamsBase, contrast),
    INT_FIELD(BasicProcessParamsBase, saturation),
    INT_FIELD(BasicProcessParamsBase, colortempature),
    INT_FIELD(BasicProcessParamsBase, autoColorRatio),
}};
const std::array<RecordField<tagBasicShadowHighlight>, 2> kShadowHighlightFields = {{
    INT_FIELD(tagBasicShadowHighlight, highlight),
    INT_FIELD(tagBasicShadowHighlight, shadow),
}};
const std::array<RecordField<tagBasicBlackwhite>, 6> kBlackwhiteFields = {{
    INT_FIELD(tagBasicBlackwhite, kRed),
    INT_FIELD(tagBasicBlackwhite, kGreen),
    INT_FIELD(tagBasicBlackwhite, kBlue),
    INT_FIELD(tagBasicBlackwhite, kYellow),
    INT_FIELD(tagBasicBlackwhite, kCyan),
    INT_FIELD(tagBasicBlackwhite, kMagenta),
}};
const std::array<RecordField<tagBasicColorBalance>, 7> kColorBalanceFields = {{
    INT_FIELD(tagBasicColorBalance, cyan),
    INT_FIELD(tagBasicColorBalance, magenta),
    INT_FIELD(tagBasicColorBalance, yellow),
    INT_FIELD(tagBasicColorBalance, channel),
    flagField<tagBasicColorBalance>("preserveLuminosity", &tagBasicColorBalance::preserveLuminosity),
    INT_FIELD(tagBasicColorBalance, skinRatio),
    INT_FIELD(tagBasicColorBalance, bgRatio),
}};
#undef INT_FIELD

const std::array<const char*, 2> kBodyShapingFields = {"degree", "roi"};

// Commands 0 to 17 follow the photo-wide records in field order, 18 to 41 are
// 18 plus the face and skin field's order, 42 and 43 finish the colour balance.
const std::array<EffectCommand, 48> kEffectCommands = {{
    {eFaceEffectToolCmd_lightness, EffectTarget::BasicProcess, 0},
    {eFaceEffectToolCmd_contrast, EffectTarget::BasicProcess, 1},
    {eFaceEffectToolCmd_saturation, EffectTarget::BasicProcess, 2},
    {eFaceEffectToolCmd_colortempature, EffectTarget::BasicProcess, 3},
    {eFaceEffectToolCmd_autoColorRatio, EffectTarget::BasicProcess, 4},
    {eFaceEffectToolCmd_highlight, EffectTarget::ShadowHighlight, 0},
    {eFaceEffectToolCmd_shadow, EffectTarget::ShadowHighlight, 1},
    {eFaceEffectToolCmd_kRed, EffectTarget::Blackwhite, 0},
    {eFaceEffectToolCmd_kGreen, EffectTarget::Blackwhite, 1},
    {eFaceEffectToolCmd_kBlue, EffectTarget::Blackwhite, 2},
    {eFaceEffectToolCmd_kYellow, EffectTarget::Blackwhite, 3},
    {eFaceEffectToolCmd_kCyan, EffectTarget::Blackwhite, 4},
    {eFaceEffectToolCmd_kMagenta, EffectTarget::Blackwhite, 5},
    {eFaceEffectToolCmd_cyan, EffectTarget::ColorBalance, 0},
    {eFaceEffectToolCmd_magenta, EffectTarget::ColorBalance, 1},
    {eFaceEffectToolCmd_yellow, EffectTarget::ColorBalance, 2},
    {eFaceEffectToolCmd_channel, EffectTarget::ColorBalance, 3},
    {eFaceEffectToolCmd_preserveLuminosity, EffectTarget::ColorBalance, 4},
    {eFaceEffectToolCmd_eyebagRemoveRatio, EffectTarget::BeautyParam, 0},
    {eFaceEffectToolCmd_nasolabialFoldsRemoveRatio, EffectTarget::BeautyParam, 1},
    {eFaceEffectToolCmd_eyewinklesRemoveRatio, EffectTarget::BeautyParam, 2},
    {eFaceEffectToolCmd_faceLiftRatio, EffectTarget::BeautyParam, 3},
    {eFaceEffectToolCmd_bigeyeRatio, EffectTarget::BeautyParam, 4},
    {eFaceEffectToolCmd_faceSteroRatio, EffectTarget::BeautyParam, 5},
    {eFaceEffectToolCmd_lightEyeRatio, EffectTarget::BeautyParam, 6},
    {eFaceEffectToolCmd_isEyelid, EffectTarget::BeautyParam, 7},
    {eFaceEffectToolCmd_isSmile, EffectTarget::BeautyParam, 8},
    {eFaceEffectToolCmd_isWhiteTeeth, EffectTarget::BeautyParam, 9},
    {eFaceEffectToolCmd_whiteTeethRatio, EffectTarget::BeautyParam, 10},
    {eFaceEffectToolCmd_isBeautyTeeth, EffectTarget::BeautyParam, 11},
    {eFaceEffectToolCmd_faceZXHSoftRatio, EffectTarget::BeautyParam, 12},
    {eFaceEffectToolCmd_faceZXHSteroRatio, EffectTarget::BeautyParam, 13},
    {eFaceEffectToolCmd_skinSteroRatio, EffectTarget::BeautyParam, 14},
    {eFaceEffectToolCmd_skinWhiteRatio, EffectTarget::BeautyParam, 15},
    {eFaceEffectToolCmd_skinHongrunRatio, EffectTarget::BeautyParam, 16},
    {eFaceEffectToolCmd_skinDetailsRatio, EffectTarget::BeautyParam, 17},
    {eFaceEffectToolCmd_isSpotRemove, EffectTarget::BeautyParam, 18},
    {eFaceEffectToolCmd_autoSkinColorUnifyRatio, EffectTarget::BeautyParam, 19},
    {eFaceEffectToolCmd_skinBeautyRatio, EffectTarget::BeautyParam, 20},
    {eFaceEffectToolCmd_skinSoftRatio, EffectTarget::BeautyParam, 21},
    {eFaceEffectToolCmd_hairColorUnifyRatio, EffectTarget::BeautyParam, 22},
    {eFaceEffectToolCmd_customSkinColorValue, EffectTarget::BeautyParam, 23},
    {eFaceEffectToolCmd_skinRatio, EffectTarget::ColorBalance, 5},
    {eFaceEffectToolCmd_bgRatio, EffectTarget::ColorBalance, 6},
    {eFaceEffectToolCmd_bodyShapingRatio, EffectTarget::BodyShaping, 0},
    {eFaceEffectToolCmd_bodyShapingPart, EffectTarget::BodyShaping, 1},
    {eFaceEffectToolCmd_faceRecognition, EffectTarget::Recognition, 0},
    {eFaceEffectToolCmd_previewScale, EffectTarget::PreviewScale, 0},
}};

const EffectCommand* findEffectCommand(int cmd) {
  auto it = std::find_if(kEffectCommands.begin(), kEffectCommands.end(),
                         [cmd](const EffectCommand& c) { return c.cmd == cmd; });
  return it == kEffectCommands.end() ? nullptr : &*it;
}

bool sameBeautyValues(const tagBeautyAlgorthmParamApi& a, const tagBeautyAlgorthmParamApi& b) {
  return std::all_of(kBeautyParamFields.begin(), kBeautyParamFields.end(),
                     [&](const auto& f) { return f.get(a) == f.get(b); });
}

void copyBeautyValues(tagBeautyAlgorthmParamApi& to, const tagBeautyAlgorthmParamApi& from) {
  for (const auto& f : kBeautyParamFields) f.set(to, f.get(from));
}

std::array<int32_t, 24> beautyValues(const tagBeautyAlgorthmParamApi& r) {
  std::array<int32_t, 24> v{};
  for (std::size_t i = 0; i < kBeautyParamFields.size(); ++i) v[i] = kBeautyParamFields[i].get(r);
  return v;
}
