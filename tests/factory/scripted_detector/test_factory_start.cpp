// The factory's start, flags and release: the model table, the generated
// model folder, missing files, a second start and a release (over the
// scripted detector).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "factory/ai_photo_factory.h"
#include "factory_test_util.h"
#include "factory/model_table.h"

using namespace zorv::factory;

namespace {

using ft::Factory;
using ft::ModelFolderCopy;
using ft::printed;

TEST(ModelTable, RowsCoverEveryIndexFileAndLoadOnce) {
  // insert reports whether the value was new, so the sets expose a file or a load order used
  // twice.
  std::set<std::string> files;
  std::set<int> orders;
  bool entryUsed[kModelInputSizeCount] = {};
  for (int i = 0; i < AIModelIndex_Count; ++i) {
    const ModelEntry &e = kModelTable[i];
    // A row must sit at the position of its own index, as the table is read by index.
    EXPECT_EQ(e.index, i);
    // Marks the size entries in use; the last loop then looks for gaps.
    entryUsed[e.widthEntry] = entryUsed[e.heightEntry] = true;
    EXPECT_NE(e.refused, nullptr);
    if (!e.file) {
      // A row without file shares the load of the row before it.
      ASSERT_GT(i, 0);
      // Such a row is enabled by the same model file, so it must carry the same load order.
      EXPECT_EQ(e.loadOrder, kModelTable[i - 1].loadOrder);
      continue;
    }
    EXPECT_TRUE(files.insert(e.file).second) << e.file;
    EXPECT_TRUE(std::string(e.file).ends_with(".data"));
    EXPECT_TRUE(orders.insert(e.loadOrder).second) << e.loadOrder;
    EXPECT_NE(e.loadFailed, nullptr);
  }
  EXPECT_EQ(files.size(), 16u);
  EXPECT_EQ(*orders.begin(), 1);
  // Sixteen different orders with lowest 1 and highest 16 leave no gap: each number from 1 to 16
  // occurs once.
  EXPECT_EQ(*orders.rbegin(), 16);
  // Entry 14 is the only size that no row refers to.
  for (int k = 0; k < kModelInputSizeCount; ++k) EXPECT_EQ(entryUsed[k], k != 14) << k;
}

TEST(ModelTable, ColourStrengthsAndBackEnds) {
  // The pairs fit eight tenths rounded down: 2 gives 1.6 and so 1, and 1 gives 0.8 and so 0, which
  // is valid input but blends nothing in.
  const int strengths[][2] = {{1, 0}, {2, 1}, {50, 40}, {100, 80}};
  for (const auto &s : strengths) EXPECT_EQ(autoColorRunnerStrength(s[0]), s[1]) << s[0];
  EXPECT_FALSE(validColorStrength(0));
  EXPECT_FALSE(validColorStrength(101));
  EXPECT_TRUE(validColorStrength(1) && validColorStrength(100));
  // Modes 0 to 3 pass through; values on either side of that range fall back to 0.
  const int modes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}};
  for (const auto &m : modes) EXPECT_EQ(forwardTypeOf(m[0]), m[1]) << m[0];
}

TEST(FactoryStart, GeneratedFolderEnablesEveryModel) {
  Factory f(ft::modelDir());
  ASSERT_NE(f.get(), nullptr) << f.startOutput();
  EXPECT_EQ(f.startOutput(), "");
  for (int i = 0; i < AIModelIndex_Count; ++i) EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(f.get(), i), 1) << i;
  // An index just outside either end, or a null handle, answers 0 rather than reading past the
  // table.
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(f.get(), -1), 0);
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(f.get(), AIModelIndex_Count), 0);
  EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(nullptr, 0), 0);
  // The runners got the table's sizes and settings.
  const AIPhotoFactory *p = factoryOf(f.get());
  EXPECT_EQ(p->eyelidModel.modelWidth, 384);
  EXPECT_EQ(p->eyelidModel.modelHeight, 192);
  EXPECT_EQ(p->skinModel.modelWidth, 512);
  EXPECT_EQ(p->skinModel.modelHeight, 768);
  EXPECT_EQ(p->hairSegModel.normKind, 0);
  EXPECT_EQ(p->genderModel.normKind, 0);
  EXPECT_EQ(p->zxhModel.normKind, 1);
  EXPECT_EQ(p->zxhModel.outLayout, 1);
}

TEST(FactoryStart, InferenceModeReachesEveryRunnerButTheColourModel) {
  // A mode other than 0 is needed, as the colour model's fixed 0 would otherwise look the same as
  // the rest.
  Factory f(ft::modelDir(), 2);
  ASSERT_NE(f.get(), nullptr);
  const AIPhotoFactory *p = factoryOf(f.get());
  EXPECT_EQ(p->zxhModel.forwardType, 2);
  EXPECT_EQ(p->skinModel.forwardType, 2);
  EXPECT_EQ(p->hairColorUnifyModel.forwardType, 2);
  EXPECT_EQ(p->color3DLutModel.forwardType, 0);
}

TEST(FactoryStart, MissingFilesDisableOnlyTheirModelsWithMessagesInLoadOrder) {
  // Listed in another order than the messages below, which follow the load order: sf, then hs,
  // then ac.
  ModelFolderCopy folder({"filter/hs.data", "filter/ac.data", "filter/sf.data"});
  Factory f(folder.path());
  ASSERT_NE(f.get(), nullptr);
  const std::string hs = folder.path() + "/filter/hs.data";
  const std::string ac = folder.path() + "/filter/ac.data";
  const std::string sf = folder.path() + "/filter/sf.data";
  // Each missing file gives three lines, from the loader, the runner and the factory, and the
  // whole output must match.
  EXPECT_EQ(f.startOutput(), "load centerface failed. [" + sf +
                                 "]\nAIPhotoBase:Initialize failed! ret=-1 \n"
                                 "zxhModelPath initialize failed!\n"
                                 "load centerface failed. [" +
                                 hs +
                                 "]\nAIHairSegment:Initialize failed! ret=-1 \n"
                                 "hairSegModelPath initialize failed!\n"
                                 "load centerface failed. [" +
                                 ac +
                                 "]\nRQAdp3dLut:f_AICartoonBaseInitialize failed! ret=-1 \n"
                                 "color3DLutModelPath initialize failed!\n");
  for (int i = 0; i < AIModelIndex_Count; ++i) {
    // Three files switch off four effects, because ac.data serves both colour enhancement and
    // colour transfer.
    const bool off = i == AIModelIndex_ZXH || i == AIModelIndex_HairSegment || i == AIModelIndex_AutoColorEnhance ||
                     i == AIModelIndex_ColorTransfer;
    EXPECT_EQ(KW_AIFactoryAPI_GetEnableState(f.get(), i), off ? 0 : 1) << i;
  }
}

TEST(FactoryStart, SecondStartLoadsNothingAndReleaseClearsEverything) {
  AIPhotoFactory f;
  // Before any start the states must already read as off.
  for (int i = 0; i < AIModelIndex_Count; ++i) EXPECT_EQ(f.GetEnableState(i), 0);
  std::string out = printed([&] { EXPECT_EQ(f.Initialize(ft::modelDir().c_str(), 0), 0); });
  EXPECT_EQ(out, "");
  // Kept to prove by its address that the second start did not build a new interpreter.
  const zorv::inference::Interpreter *first = f.zxhModel.interpreter.get();
  // Even from a folder that does not exist: the ready factory keeps its models.
  out = printed([&] { EXPECT_EQ(f.Initialize("/no/such/folder", 0), 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(f.zxhModel.interpreter.get(), first);
  EXPECT_EQ(f.GetEnableState(AIModelIndex_HairColorUnify), 1);

  // Release must undo the start fully, or the ready check would turn the later start into one that
  // loads nothing.
  f.Unitialize();
  EXPECT_FALSE(f.faceDetectorReady);
  EXPECT_EQ(f.faceDetector, nullptr);
  EXPECT_EQ(f.zxhModel.interpreter, nullptr);
  for (int i = 0; i < AIModelIndex_Count; ++i) EXPECT_EQ(f.GetEnableState(i), 0) << i;
  // Released, it starts again.
  printed([&] { EXPECT_EQ(f.Initialize(ft::modelDir().c_str(), 0), 0); });
  EXPECT_EQ(f.GetEnableState(AIModelIndex_SR), 1);
  f.Unitialize();
}

TEST(FactoryStart, StringJoin) {
  char *s = AIPhotoFactory::getStrCat("model", "/filter/");
  EXPECT_STREQ(s, "model/filter/");
  // The joined string belongs to the caller and comes from the C heap, so it is released with
  // free, not delete.
  std::free(s);
  // A null first part gives null, with nothing to free.
  EXPECT_EQ(AIPhotoFactory::getStrCat(nullptr, "x"), nullptr);
}

}  // namespace
