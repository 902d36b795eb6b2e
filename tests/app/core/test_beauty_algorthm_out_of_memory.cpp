// The engine facade when a face pass runs out of memory partway (the real
// libZorvAI with the stand-in models): the preview and the export get the
// pass's input, as a pass that changes nothing leaves it, and the error
// text, never the part-done retouch. The engine's memory runs out at its
// last allocation of at least a whole picture, refused by this program's own
// operator new.
#include "BeautyAlgorthm.h"
#include "photo_fixtures.h"
#include "record_fixtures.h"
#include "failing_new.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fx = halvo::test::fx;

namespace {

// The engine's bands run on the calling thread, so that a pass's allocations
// come in the same order every time (set before the engine first reads it).
const bool kOneThread = setenv("ZORV_THREADS", "1", 1) == 0;

class FacadeOutOfMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(kOneThread);
    ASSERT_TRUE(BeautyAlgorthm::instance()->loadBeautyFaceAlgorithm());
  }
  BeautyAlgorthm* facade = BeautyAlgorthm::instance();
};

// run(photo, error text) on a fresh photo with the numbered record: its
// picture (read by output()) with all the memory it asks for (after a first
// run that sets the networks up), with the engine's last whole-picture
// allocation refused, and with a record of zeros (nothing retouched).
struct Runs {
  QImage whole, refused, untouched;
  QString refusedErr;
  bool refusedResult = true;
};

template <class Run, class Output>
Runs runThreeWays(const QString& name, std::size_t pictureBytes, Run run, Output output) {
  Runs r;
  long total = 0, counted = 0;
  auto photo = [&](bool zeros) {
    PicProParam p = fx::makePhoto(fx::folder(name), name, QSize(512, 512));
    if (!zeros) *p.geRegionBeautyParamApi(0) = numberedBeautyRecord();
    p.m_exportFile = fx::folder(name + "_out") + "/" + name + ".png";
    return p;
  };
  QString err;
  PicProParam warmUp = photo(false);  // the networks' first runs set them up
  EXPECT_TRUE(run(warmUp, err));
  PicProParam whole = photo(false);
  EXPECT_TRUE(zorv::test::withAllocationRefused(-1, pictureBytes, total, [&] { return run(whole, err); }));
  r.whole = QImage(output(whole));
  EXPECT_GT(total, 0);
  // The latest of them that the engine makes (those after it, if any, are
  // the facade's own, such as the export's encoding).
  for (long k = total - 1; k >= 0 && r.refusedErr.isEmpty(); --k) {
    PicProParam refused = photo(false);
    r.refusedResult =
        zorv::test::withAllocationRefused(k, pictureBytes, counted, [&] { return run(refused, r.refusedErr); });
    r.refused = QImage(output(refused));
  }
  PicProParam zeros = photo(true);
  EXPECT_TRUE(run(zeros, err));
  r.untouched = QImage(output(zeros));
  return r;
}

TEST_F(FacadeOutOfMemory, PreviewShowsTheWorkCopyAndTheError) {
  const Runs r = runThreeWays(
      "oom_preview", 256 * 256 * 4,
      [&](PicProParam& p, QString& err) {
        // The pass itself each time, not the kept result of the same photo's
        // previous preview.
        facade->forgetFacePass();
        return facade->proFaceBeautyApi(&p, 0, err);
      },
      [](PicProParam& p) { return p.getProFile(); });
  ASSERT_NE(r.whole, r.untouched);  // the pass retouches
  EXPECT_FALSE(r.refusedResult);
  EXPECT_EQ(r.refusedErr, QStringLiteral("美颜处理失败:内存不足"));
  EXPECT_EQ(r.refused, r.untouched);
}

TEST_F(FacadeOutOfMemory, ExportGetsTheSourceAndTheError) {
  const Runs r = runThreeWays(
      "oom_export", 512 * 512 * 4,
      [&](PicProParam& p, QString& err) {
        p.setExport(true);
        return facade->exportFaceBeautyPic(&p, err);
      },
      [](PicProParam& p) { return p.m_exportFile; });
  ASSERT_NE(r.whole, r.untouched);
  EXPECT_FALSE(r.refusedResult);
  EXPECT_EQ(r.refusedErr, QStringLiteral("美颜处理失败:内存不足"));
  EXPECT_EQ(r.refused, r.untouched);
}

}  // namespace
