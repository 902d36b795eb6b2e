// The preset store: Base64 of compact JSON with sorted keys under "proParam".
#include "SettingProParamMng.h"

#include "PicProParam.h"
#include "Setting.h"
#include "record_fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Reads the settings file itself rather than the store's view of it, so a comparison notices any
// rewrite. A file that can't be opened gives an empty array, so the comparison means something
// only after a preset has been saved.
QByteArray iniBytes() {
  QFile f(Setting::instance()->m_iniPath);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString base64(const QByteArray& utf8) { return QString::fromLatin1(utf8.toBase64()); }

// Each test starts from an empty settings file and reloads the store from it.
class PresetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile::remove(Setting::instance()->m_iniPath);
    // The store is a singleton that outlives each test. Removing the file alone would leave the
    // previous test's presets in memory, so the reload has to come after the removal.
    store()->loadSetting();
  }
  static SettingProParamMng* store() { return SettingProParamMng::instance(); }
  // Bypasses the store's own writer to plant any text, well formed or not. The store works from
  // its loaded list, so the planted value is not seen until loadSetting runs.
  static void storeRaw(const QString& value) {
    Setting::instance()->setProParam(value);
    store()->loadSetting();
  }
  static void storeJson(const QByteArray& json) { storeRaw(base64(json)); }
  // Decodes what was handed to Setting, not what the store holds in memory, so a change that was
  // never saved shows up here.
  static QByteArray storedJson() { return QByteArray::fromBase64(Setting::instance()->getProParam().toLatin1()); }
};

TEST_F(PresetStore, NewPresetHasDefaultsAndABracedUuid) {
  EXPECT_TRUE(store()->getSettingParam().isEmpty());
  ASSERT_TRUE(store()->addNullParam("A"));
  const QJsonArray a = QJsonDocument::fromJson(storedJson()).array();
  ASSERT_EQ(a.size(), 1);
  const QJsonObject o = a[0].toObject();
  EXPECT_EQ(o["name"].toString(), "A");
  const QString id = o["id"].toString();
  EXPECT_TRUE(
      QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$").match(id).hasMatch())
      << id.toStdString();
  // Comparing the whole object also rejects extra keys. These two are the only numbers of a new
  // preset that don't start at 0.
  EXPECT_EQ(o["jsonBaseShapping"].toObject(), (QJsonObject{{"degree", 10}, {"roi", 2}}));
  // toInt(-1) gives -1 for anything but a whole number, so a text or a JSON false fails as well.
  // Switches such as preserveLuminosity must therefore be stored as the number 0.
  for (const char* sub : {"jsonBeautyParam", "jsonBaseProcess", "jsonBasicShadowHighlight", "jsonBasicBlackwhite",
                          "jsonBasicColorBalance"})
    for (const QJsonValue& v : o[sub].toObject()) EXPECT_EQ(v.toInt(-1), 0) << sub;
  // The loop above has nothing to check in an absent or empty object, so the field counts are
  // pinned separately.
  EXPECT_EQ(o["jsonBeautyParam"].toObject().size(), 24);
  EXPECT_EQ(o["jsonBasicColorBalance"].toObject().size(), 7);
  store()->addNullParam("A");
  const auto list = store()->getSettingParam();
  ASSERT_EQ(list.size(), 2);
  EXPECT_NE(list[0].id, list[1].id) << "repeated names get their own ids";
}

TEST_F(PresetStore, KnownPresetIsStoredByteForByte) {
  // The non-ASCII name shows that the JSON is encoded as UTF-8 before it becomes Base64.
  store()->addNullParam(QStringLiteral("人像 A"));
  const QString id = store()->getSettingParam()[0].id;
  PicProParam photo;
  photo.addRegion(QRect(), cv::Mat());
  // The fields get different numbers, so two swapped fields would change the expected text below.
  photo.m_beautyParams[0] = numberedBeautyRecord();
  photo.m_beautyParams[0].settingId = "region-setting";
  fillPhotoWide(photo);
  store()->setUpParam(id, &photo, 0);

  // Keys stand in sorted order at both levels, which is why id comes first and name last. The id
  // is new on every run, so it is filled in before the text is encoded. The switch
  // preserveLuminosity appears as 1, and settingId does not appear at all.
  const QByteArray expected =
      QStringLiteral(
          R"([{"id":"@ID@","jsonBaseProcess":{"autoColorRatio":9,"colortempature":-8,"contrast":6,"lightness":-5,)"
          R"("saturation":7},"jsonBaseShapping":{"degree":30,"roi":1},"jsonBasicBlackwhite":{"kBlue":23,"kCyan":25,)"
          R"("kGreen":22,"kMagenta":26,"kRed":21,"kYellow":24},"jsonBasicColorBalance":{"bgRatio":35,"channel":2,)"
          R"("cyan":-31,"magenta":32,"preserveLuminosity":1,"skinRatio":34,"yellow":33},"jsonBasicShadowHighlight":)"
          R"({"highlight":11,"shadow":12},"jsonBeautyParam":{"autoSkinColorUnifyRatio":20,"bigeyeRatio":5,)"
          R"("customSkinColorValue":24,"eyebagRemoveRatio":1,"eyewinklesRemoveRatio":3,"faceLiftRatio":4,)"
          R"("faceSteroRatio":6,"faceZXHSoftRatio":13,"faceZXHSteroRatio":14,"hairColorUnifyRatio":23,)"
          R"("isBeautyTeeth":12,"isEyelid":8,"isSmile":9,"isSpotRemove":19,"isWhiteTeeth":10,"lightEyeRatio":7,)"
          R"("nasolabialFoldsRemoveRatio":2,"skinBeautyRatio":21,"skinDetailsRatio":18,"skinHongrunRatio":17,)"
          R"("skinSoftRatio":22,"skinSteroRatio":15,"skinWhiteRatio":16,"whiteTeethRatio":11},"name":"人像 A"}])")
          .replace("@ID@", id)
          .toUtf8();
  EXPECT_EQ(Setting::instance()->getProParam(), base64(expected));

  // setUpParam kept id and name and took the region's settingId.
  const tagSettingProParam* p = store()->findSetting(id);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, QStringLiteral("人像 A"));
  EXPECT_EQ(p->beautyParam.settingId, "region-setting");

  // Loading it back gives every value (settingId is not stored).
  store()->loadSetting();
  const tagSettingProParam back = store()->getSettingParam().at(0);
  EXPECT_EQ(back.id, id);
  EXPECT_TRUE(back.beautyParam.settingId.isEmpty());
  // The photo's region still has "region-setting" while the loaded preset has an empty settingId,
  // so this comparison must not depend on settingId.
  EXPECT_TRUE(photo.isSameSetting(&back, 0));
  EXPECT_TRUE(back.colorBalance.preserveLuminosity);
  EXPECT_EQ(back.colorBalance.channel, 2);
  EXPECT_EQ(back.colorBalance.skinRatio, 34);
  EXPECT_EQ(back.colorBalance.bgRatio, 35);
}

TEST_F(PresetStore, LenientLoading) {
  // One element carries a text, a fraction, a number beyond 32 bits (3e10) and the smallest 32-bit
  // integer, which is still in range and must survive. The other two elements are a bare number
  // and an object whose id and name have the wrong types.
  storeJson(R"([{"id":"a","name":"one","jsonBaseProcess":{"lightness":"x","contrast":1.5,"saturation":3e10,)"
            R"("colortempature":-2147483648,"autoColorRatio":7}},  5, {"id":3,"name":null}])");
  const auto list = store()->getSettingParam();
  // Unusable elements are not dropped: each array element becomes a preset, so positions in the
  // list match positions in the array.
  ASSERT_EQ(list.size(), 3);
  const tagSettingProParam& p = list[0];
  EXPECT_EQ(p.id, "a");
  EXPECT_EQ(p.baseProcessParam, (BasicProcessParamsBase{0, 0, 0, -2147483648, 7}))
      << "a text, a fraction and an out-of-range number read 0 without losing the others";
  // The defaults 10 and 2 belong to addNullParam; loading does not fill them in for missing
  // fields.
  EXPECT_EQ(p.degree, 0) << "no jsonBaseShapping: degree and roi read 0";
  EXPECT_EQ(p.roi, 0);
  EXPECT_EQ(p.colorBalance, tagBasicColorBalance{}) << "no jsonBasicColorBalance: zeros and false";
  // An element that is not an object, and texts of the wrong kind.
  EXPECT_TRUE(list[1].id.isEmpty());
  EXPECT_EQ(list[1].degree, 0);
  EXPECT_TRUE(list[2].id.isEmpty());
  EXPECT_TRUE(list[2].name.isEmpty());
}

TEST_F(PresetStore, DamagedValueLoadsEmptyAndStaysUntilTheNextChange) {
  // Three kinds of damage: text that is not Base64, valid JSON that is an object instead of an
  // array, and an array that is cut off.
  for (const QString& bad : {QStringLiteral("not base64 at all!"), base64("{\"id\":\"a\"}"), base64("[1,")}) {
    storeRaw(bad);
    EXPECT_TRUE(store()->getSettingParam().isEmpty()) << bad.toStdString();
    // Loading only reads. The damaged text stays in the settings as it was, even though the list
    // is empty.
    EXPECT_EQ(Setting::instance()->getProParam(), bad);
  }
  // Saving writes the whole list, which is empty after the failed load, so the new preset replaces
  // the damaged text and is the only element.
  store()->addNullParam("new");
  EXPECT_EQ(QJsonDocument::fromJson(storedJson()).array().size(), 1);
}

TEST_F(PresetStore, DeleteKeepsTheOrderOfTheOthers) {
  for (const char* n : {"first", "middle", "last"}) store()->addNullParam(n);
  const QString middle = store()->getSettingParam()[1].id;
  store()->delParam(middle);
  const auto list = store()->getSettingParam();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].name, "first");
  EXPECT_EQ(list[1].name, "last");
  // The checks above see only the list in memory; after the reload the same result proves that the
  // deletion was saved.
  store()->loadSetting();
  EXPECT_EQ(store()->getSettingParam().size(), 2);
  EXPECT_EQ(store()->findSetting(middle), nullptr);
}

TEST_F(PresetStore, UnknownIdsLeaveTheFileByteIdentical) {
  store()->addNullParam("kept");
  PicProParam photo;
  // The photo has a valid region 0, so the unknown id is the only reason left for setUpParam and
  // copyToProParam to do nothing.
  photo.addRegion(QRect(), cv::Mat());
  const QByteArray before = iniBytes();
  store()->renameParam("{00000000-0000-0000-0000-000000000000}", "x");
  store()->delParam("nope");
  store()->setUpParam("nope", &photo, 0);
  EXPECT_EQ(iniBytes(), before);
  EXPECT_FALSE(store()->copyToProParam("nope", &photo, 0));
}

TEST_F(PresetStore, RenameAndCopyBackToAPhoto) {
  store()->addNullParam("old");
  const QString id = store()->getSettingParam()[0].id;
  store()->renameParam(id, QStringLiteral("新名"));
  store()->loadSetting();
  EXPECT_EQ(store()->getSettingParam()[0].name, QStringLiteral("新名"));

  PicProParam from;
  from.addRegion(QRect(), cv::Mat());
  from.addRegion(QRect(1, 1, 2, 2), cv::Mat());
  // Only region 1 gets the numbered record, so taking region 0 by mistake would store other
  // values. The target photo has a single region, which shows that the index used for saving need
  // not match the one used for copying back.
  from.m_beautyParams[1] = numberedBeautyRecord();
  fillPhotoWide(from);
  store()->setUpParam(id, &from, 1);
  PicProParam to;
  to.addRegion(QRect(), cv::Mat());
  EXPECT_TRUE(store()->copyToProParam(id, &to, 0));
  EXPECT_TRUE(to.isSameSetting(store()->findSetting(id), 0));
}

}  // namespace
