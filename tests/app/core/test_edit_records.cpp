// Editing records: defaults, the effect command table and the "is set" tests.
#include "EditRecords.h"

#include "PicProParam.h"
#include "record_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The preset and the photo don't start at zero here: degree is 10 and roi is 2 in both. What keeps
// the body unchanged is that 10 lies below kBodyShapingMinDegree, so raising the default degree or
// lowering that limit breaks the rule that a fresh record edits nothing.
TEST(EditRecords, FreshRecordsAreNotSetAndAFreshPresetLeavesTheBodyAlone) {
  const tagBeautyAlgorthmParamApi beauty;
  const BasicProcessParamsBase basic;
  const tagBasicShadowHighlight sh;
  const tagBasicBlackwhite bw;
  const tagBasicColorBalance cb;
  EXPECT_FALSE(PicProParam::isBeautyAlgorthmParamApiSet(&beauty));
  EXPECT_TRUE(beauty.settingId.isEmpty());
  EXPECT_FALSE(PicProParam::isBasicProcessParamsBaseSet(&basic));
  EXPECT_FALSE(PicProParam::isTagBasicShadowHighlightSet(&sh));
  EXPECT_FALSE(PicProParam::isTagBasicBlackwhiteSet(&bw));
  EXPECT_FALSE(PicProParam::isTagBasicColorBalanceSet(&cb));
  EXPECT_FALSE(PicProParam::isBasicColorTransferSet(&cb));
  const tagSettingProParam preset;
  EXPECT_TRUE(preset.id.isEmpty() && preset.name.isEmpty() && preset.beautyParam.settingId.isEmpty());
  EXPECT_EQ(preset.degree, 10);
  EXPECT_EQ(preset.roi, 2);
  EXPECT_LT(preset.degree, kBodyShapingMinDegree);
  const PicProParam photo;
  EXPECT_EQ(photo.m_bodyShaping[0], 10);
  EXPECT_EQ(photo.m_bodyShaping[1], 2);
  EXPECT_EQ(photo.m_curSelectRegion, -1);
  EXPECT_EQ(photo.m_exportImage.get(), nullptr);
}

// Field k has to come out as k + 1, so every position has its own value: two swapped fields fail
// at both places, and a field left at 0 fails as well.
TEST(EditRecords, BeautyValuesAreInTheEngineOrder) {
  const std::array<int32_t, 24> v = beautyValues(numberedBeautyRecord());
  for (int k = 0; k < 24; ++k) EXPECT_EQ(v[size_t(k)], k + 1) << "field " << k;
}

// Two "is set" tests read the same colour balance record, so a case changes one field and states
// the answer of both.
struct SetCase {
  const char* name;
  std::function<void(tagBasicColorBalance&)> set;
  bool balanceSet;
  bool transferSet;
};

TEST(EditRecords, ColourBalanceSetTests) {
  // The two answers never overlap in these rows: a ratio alone leaves the balance unset, and a
  // balance field alone leaves the transfer unset. The -1 for yellow shows that a negative value
  // counts as set.
  const SetCase cases[] = {
      {"channel alone", [](auto& c) { c.channel = 3; }, true, false},
      {"preserveLuminosity alone", [](auto& c) { c.preserveLuminosity = true; }, true, false},
      {"yellow alone", [](auto& c) { c.yellow = -1; }, true, false},
      {"skinRatio alone", [](auto& c) { c.skinRatio = 5; }, false, true},
      {"bgRatio alone", [](auto& c) { c.bgRatio = 5; }, false, true},
  };
  // A new record for each case keeps an earlier case's field from deciding the result.
  for (const SetCase& c : cases) {
    tagBasicColorBalance cb;
    c.set(cb);
    EXPECT_EQ(PicProParam::isTagBasicColorBalanceSet(&cb), c.balanceSet) << c.name;
    EXPECT_EQ(PicProParam::isBasicColorTransferSet(&cb), c.transferSet) << c.name;
  }
  // The same record is tested twice: first with only a settingId, then with one value added, so
  // the second answer can come from that value alone.
  tagBeautyAlgorthmParamApi beauty;
  beauty.settingId = "x";
  EXPECT_FALSE(PicProParam::isBeautyAlgorthmParamApiSet(&beauty)) << "settingId is not looked at";
  beauty.customSkinColorValue = -3;
  EXPECT_TRUE(PicProParam::isBeautyAlgorthmParamApiSet(&beauty));
  tagBasicBlackwhite bw;
  bw.kMagenta = 1;
  EXPECT_TRUE(PicProParam::isTagBasicBlackwhiteSet(&bw));
  tagBasicShadowHighlight sh;
  sh.shadow = 1;
  EXPECT_TRUE(PicProParam::isTagBasicShadowHighlightSet(&sh));
  BasicProcessParamsBase basic;
  basic.autoColorRatio = 1;
  EXPECT_TRUE(PicProParam::isBasicProcessParamsBaseSet(&basic));
}

// A photo with two regions (settingIds "s0" and "s1"), region 1 selected.
PicProParam twoRegionPhoto() {
  // Both regions must be added before m_beautyParams[0] and [1] are indexed. Selecting region 1
  // rather than 0 makes a write that ignores the selection land in the wrong record, where the
  // comparison finds it.
  PicProParam p;
  p.addRegion(QRect(), cv::Mat());
  p.addRegion(QRect(1, 2, 3, 4), cv::Mat());
  p.m_beautyParams[0].settingId = "s0";
  p.m_beautyParams[1].settingId = "s1";
  p.setCurSelectRegion(1);
  return p;
}

// beautyValues gives only the 24 numbers, so settingId is compared separately. The selection and
// the region rectangles are not compared.
void expectSameRecords(const PicProParam& a, const PicProParam& b, const std::string& what) {
  // A failed ASSERT leaves only this function, before the loop could index past the shorter list;
  // the caller's loop goes on with its next command.
  ASSERT_EQ(a.m_beautyParams.size(), b.m_beautyParams.size()) << what;
  for (qsizetype i = 0; i < a.m_beautyParams.size(); ++i) {
    EXPECT_EQ(beautyValues(a.m_beautyParams[i]), beautyValues(b.m_beautyParams[i])) << what << " region " << i;
    EXPECT_EQ(a.m_beautyParams[i].settingId, b.m_beautyParams[i].settingId) << what << " region " << i;
  }
  EXPECT_EQ(a.m_baseProcessParam, b.m_baseProcessParam) << what;
  EXPECT_EQ(a.m_shadowHighLight, b.m_shadowHighLight) << what;
  EXPECT_EQ(a.m_blackWhite, b.m_blackWhite) << what;
  EXPECT_EQ(a.m_colorBalance, b.m_colorBalance) << what;
  EXPECT_EQ(a.m_bodyShaping[0], b.m_bodyShaping[0]) << what;
  EXPECT_EQ(a.m_bodyShaping[1], b.m_bodyShaping[1]) << what;
  EXPECT_EQ(a.m_isModified, b.m_isModified) << what;
  EXPECT_EQ(a.m_isRecognition, b.m_isRecognition) << what;
}

// The expect function edits a copy of the photo by hand, and that copy is then compared with the
// photo the command changed.
struct CommandCase {
  int cmd;
  int value;
  std::function<void(PicProParam&)> expect;  // the one field the command writes
};

// The 7 and the index 1 are fixed, so a row using this must send the value 7, and the photo must
// have region 1 selected.
#define SELECTED(field) [](PicProParam& p) { p.m_beautyParams[1].field = 7; }

TEST(EditRecords, EachCommandWritesExactlyItsField) {
  // Command 17 turns its number into a flag: 5 gives true and 0 gives false. The other rows that
  // write a field expect the number as sent, negative ones included.
  const CommandCase cases[] = {
      {0, -7, [](PicProParam& p) { p.m_baseProcessParam.lightness = -7; }},
      {1, 7, [](PicProParam& p) { p.m_baseProcessParam.contrast = 7; }},
      {2, 7, [](PicProParam& p) { p.m_baseProcessParam.saturation = 7; }},
      {3, 7, [](PicProParam& p) { p.m_baseProcessParam.colortempature = 7; }},
      {4, 7, [](PicProParam& p) { p.m_baseProcessParam.autoColorRatio = 7; }},
      {5, 7, [](PicProParam& p) { p.m_shadowHighLight.highlight = 7; }},
      {6, 7, [](PicProParam& p) { p.m_shadowHighLight.shadow = 7; }},
      {7, 7, [](PicProParam& p) { p.m_blackWhite.kRed = 7; }},
      {8, 7, [](PicProParam& p) { p.m_blackWhite.kGreen = 7; }},
      {9, 7, [](PicProParam& p) { p.m_blackWhite.kBlue = 7; }},
      {10, 7, [](PicProParam& p) { p.m_blackWhite.kYellow = 7; }},
      {11, 7, [](PicProParam& p) { p.m_blackWhite.kCyan = 7; }},
      {12, 7, [](PicProParam& p) { p.m_blackWhite.kMagenta = 7; }},
      {13, -7, [](PicProParam& p) { p.m_colorBalance.cyan = -7; }},
      {14, 7, [](PicProParam& p) { p.m_colorBalance.magenta = 7; }},
      {15, 7, [](PicProParam& p) { p.m_colorBalance.yellow = 7; }},
      {16, 2, [](PicProParam& p) { p.m_colorBalance.channel = 2; }},
      {17, 5, [](PicProParam& p) { p.m_colorBalance.preserveLuminosity = true; }},
      {17, 0, [](PicProParam& p) { p.m_colorBalance.preserveLuminosity = false; }},
      {18, 7, SELECTED(eyebagRemoveRatio)},
      {19, 7, SELECTED(nasolabialFoldsRemoveRatio)},
      {20, 7, SELECTED(eyewinklesRemoveRatio)},
      {21, 7, SELECTED(faceLiftRatio)},
      {22, 7, SELECTED(bigeyeRatio)},
      {23, 7, SELECTED(faceSteroRatio)},
      {24, 7, SELECTED(lightEyeRatio)},
      {25, 7, SELECTED(isEyelid)},
      {26, 7, SELECTED(isSmile)},
      {27, 7, SELECTED(isWhiteTeeth)},
      {28, 7, SELECTED(whiteTeethRatio)},
      {29, 7, SELECTED(isBeautyTeeth)},
      {30, 7, SELECTED(faceZXHSoftRatio)},
      {31, 7, SELECTED(faceZXHSteroRatio)},
      {32, 7, SELECTED(skinSteroRatio)},
      {33, 7, SELECTED(skinWhiteRatio)},
      {34, 7, SELECTED(skinHongrunRatio)},
      {35, 7, SELECTED(skinDetailsRatio)},
      {36, 7, SELECTED(isSpotRemove)},
      {37, 7, SELECTED(autoSkinColorUnifyRatio)},
      {38, 7, SELECTED(skinBeautyRatio)},
      {39, 7, SELECTED(skinSoftRatio)},
      {40, 7, SELECTED(hairColorUnifyRatio)},
      {41, 7, SELECTED(customSkinColorValue)},
      {42, 7, [](PicProParam& p) { p.m_colorBalance.skinRatio = 7; }},
      {43, 7, [](PicProParam& p) { p.m_colorBalance.bgRatio = 7; }},
      {1001, 40, [](PicProParam& p) { p.m_bodyShaping[0] = 40; }},
      {1002, 0, [](PicProParam& p) { p.m_bodyShaping[1] = 0; }},
      {999, 7, [](PicProParam&) {}},  // outside the table: no field
      {-1, 7, [](PicProParam&) {}},
  };
  for (const CommandCase& c : cases) {
    PicProParam photo = twoRegionPhoto();
    photo.m_colorBalance.preserveLuminosity = c.value == 0;  // so both values of 17 show a change
    // The copy is taken after the flag is preset and before the command runs, so both photos start
    // equal and any stray write shows as a difference.
    PicProParam expected = photo;
    c.expect(expected);
    // This holds for every row, not just the beauty ones: command 0 changes lightness, yet region
    // 1 loses "s1" while region 0 keeps "s0". Even 999, which writes no field, clears the id,
    // marks the photo modified and returns true.
    expected.m_beautyParams[1].settingId.clear();
    expected.m_isModified = true;
    EXPECT_TRUE(photo.applyCommand(c.cmd, c.value)) << c.cmd;
    expectSameRecords(photo, expected, "command " + std::to_string(c.cmd));
  }
}
#undef SELECTED

// Unlike the unknown command 999, these two return false and leave both settingIds and the
// modified flag as they were.
TEST(EditRecords, RecognitionAndPreviewScaleCommandsTouchNoRecord) {
  for (int cmd : {1003, 1004}) {
    PicProParam photo = twoRegionPhoto();
    const PicProParam before = photo;
    EXPECT_FALSE(photo.applyCommand(cmd, 1)) << cmd;
    expectSameRecords(photo, before, "command " + std::to_string(cmd));
  }
}

// The value 1 reads back as 1 from a number and from a flag alike, so one round trip serves all
// rows that store something.
TEST(EditRecords, CommandValueReadsTheFieldTheCommandWrites) {
  for (const EffectCommand& row : kEffectCommands) {
    PicProParam photo = twoRegionPhoto();
    // Starting at -1 shows whether the call wrote anything, since 1 is the value expected back.
    int value = -1;
    if (row.target == EffectTarget::Recognition || row.target == EffectTarget::PreviewScale) {
      EXPECT_FALSE(photo.commandValue(row.cmd, 1, &value)) << row.cmd;
      continue;
    }
    // applyCommand writes to the selected region while commandValue is told its region, so the 1
    // passed below must match the selection made in twoRegionPhoto.
    photo.applyCommand(row.cmd, 1);
    EXPECT_TRUE(photo.commandValue(row.cmd, 1, &value)) << row.cmd;
    EXPECT_EQ(value, 1) << row.cmd;
  }
  const PicProParam photo = twoRegionPhoto();
  int value = -1;
  // With two regions the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_FALSE(photo.commandValue(eFaceEffectToolCmd_skinHongrunRatio, 2, &value));  // no such region
  EXPECT_FALSE(photo.commandValue(999, 1, &value));
  // A failed read leaves the caller's variable untouched.
  EXPECT_EQ(value, -1);
}

// The settingId is cleared on the region actually written, here region 0, and region 1 keeps "s1".
TEST(EditRecords, WithoutSelectionRegionZeroIsWritten) {
  PicProParam photo = twoRegionPhoto();
  photo.setCurSelectRegion(-1);
  photo.applyCommand(eFaceEffectToolCmd_faceLiftRatio, 9);
  EXPECT_EQ(photo.m_beautyParams[0].faceLiftRatio, 9);
  EXPECT_TRUE(photo.m_beautyParams[0].settingId.isEmpty());
  EXPECT_EQ(photo.m_beautyParams[1].faceLiftRatio, 0);
  EXPECT_EQ(photo.m_beautyParams[1].settingId, "s1");
}

// The round trip test walks the table itself and can't notice a missing row; this one asks for
// each number. 44, 1000 and 1005 sit just outside the two ranges.
TEST(EditRecords, CommandTableIsComplete) {
  for (int cmd = 0; cmd <= 43; ++cmd) EXPECT_NE(findEffectCommand(cmd), nullptr) << cmd;
  for (int cmd = 1001; cmd <= 1004; ++cmd) EXPECT_NE(findEffectCommand(cmd), nullptr) << cmd;
  for (int cmd : {44, 1000, 1005}) EXPECT_EQ(findEffectCommand(cmd), nullptr) << cmd;
}

}  // namespace
