// The face and skin pass when memory runs out: a pass in which any step could
// not get its memory answers ERR_OUT_OF_MEMORY and logs it; a pass that
// answers 0 has run every step (the bytes of a pass with all the memory it
// asks for). One allocation of the pass is refused (one large working copy
// that does not fit, say), at counts spread over the whole pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_new.h"
#include "scripted_engine_test.h"
#include "typical_params.h"

namespace {

constexpr int kW = 200, kH = 180;

class PipelineOutOfMemory : public et::ScriptedEngineTest {
 protected:
  int pass(zorv::test::Bgra &img) {
    return engine->f_ProcessFromBuffer(img.data(), kW, kH, img.stride, nullptr, 0, 0, 0, zorv::test::typicalParams());
  }
};

TEST_F(PipelineOutOfMemory, AnswersOutOfMemoryOrRunsEveryStep) {
  scripted_factory::script().faces = {et::faceRecordAt(0.25, 20, 10)};
  scripted_factory::script().networks.fill(scripted_factory::Network::Invert);
  zorv::test::Bgra whole = et::texturedPhoto(kW, kH);
  long total = 0, counted = 0;
  ASSERT_EQ(zorv::test::withAllocationRefused(-1, 0, total, [&] { return pass(whole); }), 0);
  ASSERT_GT(total, 50);
  int failed = 0;
  for (long k : zorv::test::refusalsOver(total, 10, 60)) {
    zorv::test::Bgra img = et::texturedPhoto(kW, kH);
    const size_t logged = engine->log.Get().size();
    const int status = zorv::test::withAllocationRefused(k, 0, counted, [&] { return pass(img); });
    if (status == 0) {
      EXPECT_EQ(img.px, whole.px) << "allocation refused: " << k;
    } else {
      ++failed;
      EXPECT_EQ(status, ERR_OUT_OF_MEMORY) << "allocation refused: " << k;
      EXPECT_NE(engine->log.Get().find("ZorvAI:Out of memory!\n", logged), std::string::npos) << k;
    }
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
