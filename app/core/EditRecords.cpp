// Field tables and the effect command table.
#include "EditRecords.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace {
// Overload resolution on the member's type picks the right maker, so the field macro needs no type
// argument. The unused member pointer stays null, which is how RecordField tells an integer from a
// switch.
template <class R>
constexpr RecordField<R> recordField(const char* name, int32_t R::*m, eFaceEffectToolCmd cmd) {
  return {name, m, nullptr, cmd};
}
// Chosen for bool members such as preserveLuminosity, whose value is then read as 1 or 0.
template <class R>
constexpr RecordField<R> recordField(const char* name, bool R::*m, eFaceEffectToolCmd cmd) {
  return {name, nullptr, m, cmd};
}

// Appends one row per field at n and advances n, so successive calls fill rows without gaps. With
// n at 13, the colour balance field channel (i = 3) lands in rows[16] with field 3.
template <class R, std::size_t N, std::size_t M>
constexpr void addCommands(std::array<EffectCommand, M>& rows, std::size_t& n,
                           const std::array<RecordField<R>, N>& fields, EffectTarget target) {
  for (std::size_t i = 0; i < N; ++i) rows[n++] = {fields[i].cmd, target, int(i)};
}
}  // namespace

// A record's field table from its field list: one row per name, built where
// Record names the record type.
#define HALVO_RECORD_FIELD(f) recordField<Record>(#f, &Record::f, eFaceEffectToolCmd_##f),
// The lambda gives each use its own Record alias. A listed name without a matching member or
// command does not compile.
#define HALVO_FIELD_TABLE(Type, LIST)                                      \
  [] {                                                                     \
    using Record = Type;                                                   \
    return std::to_array<RecordField<Record>>({LIST(HALVO_RECORD_FIELD)}); \
  }()

// These tables are constexpr so that the command table can be built from them at compile time; the
// extern declarations in the header keep them visible to other files.
constexpr std::array<RecordField<tagBeautyAlgorthmParamApi>, kBeautyParamCount> kBeautyParamFields =
    HALVO_FIELD_TABLE(tagBeautyAlgorthmParamApi, HALVO_BEAUTY_PARAM_FIELDS);
constexpr std::array<RecordField<BasicProcessParamsBase>, kBasicProcessCount> kBasicProcessFields =
    HALVO_FIELD_TABLE(BasicProcessParamsBase, HALVO_BASIC_PROCESS_FIELDS);
constexpr std::array<RecordField<tagBasicShadowHighlight>, kShadowHighlightCount> kShadowHighlightFields =
    HALVO_FIELD_TABLE(tagBasicShadowHighlight, HALVO_SHADOW_HIGHLIGHT_FIELDS);
constexpr std::array<RecordField<tagBasicBlackwhite>, kBlackwhiteCount> kBlackwhiteFields =
    HALVO_FIELD_TABLE(tagBasicBlackwhite, HALVO_BLACKWHITE_FIELDS);
constexpr std::array<RecordField<tagBasicColorBalance>, kColorBalanceCount> kColorBalanceFields =
    HALVO_FIELD_TABLE(tagBasicColorBalance, HALVO_COLOR_BALANCE_FIELDS);
#undef HALVO_FIELD_TABLE
#undef HALVO_RECORD_FIELD

const std::array<const char*, 2> kBodyShapingFields = {"degree", "roi"};

// Each record field's row, then the commands without a field table; sorted
// by command value.
constexpr auto kEffectCommandsSorted = [] {
  // The row type is const in the header, so const is removed to allow filling.
  std::remove_const_t<decltype(kEffectCommands)> rows{};
  std::size_t n = 0;
  addCommands(rows, n, kBasicProcessFields, EffectTarget::BasicProcess);
  addCommands(rows, n, kShadowHighlightFields, EffectTarget::ShadowHighlight);
  addCommands(rows, n, kBlackwhiteFields, EffectTarget::Blackwhite);
  addCommands(rows, n, kColorBalanceFields, EffectTarget::ColorBalance);
  addCommands(rows, n, kBeautyParamFields, EffectTarget::BeautyParam);
  // The last number is the position in kBodyShapingFields: 0 degree, 1 roi.
  rows[n++] = {eFaceEffectToolCmd_bodyShapingRatio, EffectTarget::BodyShaping, 0};
  rows[n++] = {eFaceEffectToolCmd_bodyShapingPart, EffectTarget::BodyShaping, 1};
  rows[n++] = {eFaceEffectToolCmd_faceRecognition, EffectTarget::Recognition, 0};
  rows[n++] = {eFaceEffectToolCmd_previewScale, EffectTarget::PreviewScale, 0};
  // Appending leaves skinRatio (42) and bgRatio (43) ahead of the beauty commands 18 to 41, so the
  // rows need sorting.
  std::sort(rows.begin(), rows.end(), [](const EffectCommand& a, const EffectCommand& b) { return a.cmd < b.cmd; });
  return rows;
}();
const decltype(kEffectCommands) kEffectCommands = kEffectCommandsSorted;
// Checking neighbours is enough because the rows are sorted. A row left unfilled would also fail
// here, since its zero command equals lightness.
static_assert(std::adjacent_find(kEffectCommandsSorted.begin(), kEffectCommandsSorted.end(),
                                 [](const EffectCommand& a, const EffectCommand& b) { return a.cmd == b.cmd; }) ==
                  kEffectCommandsSorted.end(),
              "each command writes one field");

// The pointer refers to the static table and must not be freed. Command 16 gives the ColorBalance
// row with field 3; 500 gives null.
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

// The order comes from the field list, not from the struct, so both must be changed together.
std::array<int32_t, kBeautyParamCount> beautyValues(const tagBeautyAlgorthmParamApi& r) {
  std::array<int32_t, kBeautyParamCount> v{};
  for (std::size_t i = 0; i < kBeautyParamFields.size(); ++i) v[i] = kBeautyParamFields[i].get(r);
  return v;
}
