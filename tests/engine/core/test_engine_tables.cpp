// The engine object's blend and product tables, and the clock helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ZorvBase.h"
#include "effects/effect_common.h"
#include "zorv_ai.h"

namespace {

TEST(EngineTables, BlendTablesHoldTheBaseFormulasColumnFirst) {
  const auto engine = std::make_unique<ZorvAI>();
  // The position of a formula here is its table number in blendTables, so the order must not
  // change.
  int (*const formulas[3])(int, int) = {f_QJ_ImgBase_PS_ModeLinearLight, f_QJ_ImgBase_PS_ModeSuperposition,
                                        f_QJ_ImgBase_PS_ModeSmoothLight};
  for (int t = 0; t < 3; ++t) {
    // Mismatches are summed and checked once per table, which avoids up to 65536 separate failure
    // messages.
    int mismatches = 0;
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) mismatches += engine->blendTables[t][i][j] != formulas[t](j, i);
    EXPECT_EQ(mismatches, 0) << "table " << t;
  }
  // The argument order matters: linear light is not symmetric.
  ASSERT_NE(f_QJ_ImgBase_PS_ModeLinearLight(200, 30), f_QJ_ImgBase_PS_ModeLinearLight(30, 200));
  // The first index is the formula's second argument: [30][200] holds the value for (200, 30).
  // Swapping the indices would give the other value of the pair above.
  EXPECT_EQ(engine->blendTables[0][30][200], f_QJ_ImgBase_PS_ModeLinearLight(200, 30));
}

TEST(EngineTables, ProductTable) {
  const auto engine = std::make_unique<ZorvAI>();
  // Entry [n][w] is n * w: 255 * 128 = 32640, and further down 17 * 33 = 561.
  EXPECT_EQ(engine->productTable[255][128], 32640);
  EXPECT_EQ(engine->productTable[0][128], 0);
  EXPECT_EQ(engine->productTable[255][1], 255);
  EXPECT_EQ(engine->productTable[17][33], 561);
  for (int n = 0; n < 256; ++n) EXPECT_EQ(engine->productTable[n][0], 0);
  // A mix by w of 128 gives the first byte back.
  EXPECT_EQ((engine->productTable[200][128] + engine->productTable[9][0]) >> 7, 200);
}

TEST(EngineTables, MultipliedMixMatchesTheProductTableForEveryInput) {
  const auto engine = std::make_unique<ZorvAI>();
  const zorvai::fx::Tables t = zorvai::fx::TablesOf(*engine);
  // Weights run from 0 to 128 inclusive, so the loops cover 256 * 256 * 129 = 8454144 inputs.
  int mismatches = 0;
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y)
      for (int w = 0; w <= 128; ++w) mismatches += zorvai::fx::Tables::mix(x, y, w) != t.mixByTable(x, y, w);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(zorvai::fx::Tables::mix(255, 0, 128), 255);
  // Equal weights of 64: (200 * 64 + 100 * 64) >> 7 = 19200 >> 7 = 150.
  EXPECT_EQ(zorvai::fx::Tables::mix(200, 100, 64), 150);
}

TEST(EngineTables, ConstructionStartsEmpty) {
  const auto engine = std::make_unique<ZorvAI>();
  EXPECT_EQ(engine->factory, nullptr);
  EXPECT_FALSE(engine->initialized);
  EXPECT_EQ(engine->filterDir, nullptr);
  // The common image size is already set before any image is loaded, so it does not tell whether
  // images are present; the pointers do.
  EXPECT_EQ(engine->resourceWidth, 512);
  EXPECT_EQ(engine->resourceHeight, 512);
  EXPECT_EQ(engine->resourceStride, 2048);
  EXPECT_EQ(engine->skinPriorImage, nullptr);
  EXPECT_EQ(engine->smileMaskImage, nullptr);
  EXPECT_EQ(engine->log.Get(), "");
}

TEST(EngineClock, MicrosecondsAndMillisecondsSinceTheEpoch) {
  const double before =
      std::chrono::duration<double, std::micro>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double us = GetCurrentTimeUs1();
  const double ms = GetCurrentTimeMs1();
  // Allows one microsecond for rounding in the conversion to double; the 5-second bound below
  // leaves room for a slow machine.
  EXPECT_GE(us, before - 1.0);
  EXPECT_LT(us - before, 5e6);
  // The millisecond clock is read after the microsecond one, so it must not be behind it. A helper
  // that cut its value to whole milliseconds would fail here.
  EXPECT_GE(ms, us / 1000.0);
  EXPECT_LT(ms - us / 1000.0, 5e3);
}

}  // namespace
