// The engine's life cycle over the scripted factory: start from generated
// resource folders (complete, without models, with missing, truncated or
// mis-sized effect images), release, start again, and running out of memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine_test_util.h"
#include "scripted_factory.h"

namespace {

// Must match the engine's message text exactly, since the tests count its occurrences in the
// captured output.
constexpr const char *kAbsentMessage = "Resource File cannot be opened.";

// Entry n - 1 belongs to file number n. The tests index it that way, so the order must follow the
// file numbers and not the order of the members in ZorvAI.
unsigned char *ZorvAI::*const kFields[] = {
    &ZorvAI::wrinkleMapImage,      &ZorvAI::whiteningLutImage, &ZorvAI::rosinessLutImage, &ZorvAI::skinPriorImage,
    &ZorvAI::translucencyLutImage, &ZorvAI::eyelidMapImage,    &ZorvAI::smileMaskImage};  // "001.bin".."007.bin"

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". For the message searched here that makes no difference.
int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Starts an engine on folder and expects it initialised with exactly one
// effect image reported absent.
et::Engine startWithOneAbsentImage(const et::ResourceFolder &folder) {
  ::testing::internal::CaptureStdout();
  // The output is captured around the start alone, so messages printed by later calls do not enter
  // the count.
  et::Engine engine = et::startEngine(folder.path());
  const std::string out = ::testing::internal::GetCapturedStdout();
  // A function that returns a value cannot use the ASSERT macros, so a null engine is just
  // recorded as a failure here. The callers repeat the null check with ASSERT_NE before they use
  // the engine.
  EXPECT_TRUE(engine && engine->initialized);
  EXPECT_EQ(count(out, kAbsentMessage), 1);
  return engine;
}

class EngineLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { scripted_factory::reset(); }
  void TearDown() override {
    // The allocator hook is global. Resetting it here also covers a test that an ASSERT ended
    // early, which would otherwise leave the failing allocator to the next test.
    zorvai::lifecycleAlloc = std::malloc;
    // The test body's local engines are destroyed before TearDown runs, so a factory still counted
    // here was never released.
    EXPECT_EQ(scripted_factory::liveFactories(), 0);
  }
};

TEST_F(EngineLifecycle, NullFolderGivesNoHandle) { EXPECT_EQ(ZorvColor_Initialize(nullptr, 0), nullptr); }

TEST_F(EngineLifecycle, StartsWithEveryEffectImage) {
  et::ResourceFolder folder;
  // Calls the export directly to pass an inference mode of 3, which is looked for in the factory
  // below. The returned handle is a ZorvAI pointer, and et::Engine takes over its ownership.
  et::Engine engine(static_cast<ZorvAI *>(ZorvColor_Initialize(folder.path().c_str(), 3)));
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->initialized);
  EXPECT_NE(engine->factory, nullptr);
  EXPECT_EQ(scripted_factory::lastModelDir(), folder.path() + "/model");
  EXPECT_EQ(scripted_factory::lastInferenceMode(), 3);
  EXPECT_STREQ(engine->filterDir, (folder.path() + "/Filter").c_str());
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    // A smart pointer has no ->* operator for members, so the raw pointer is needed to go through
    // the table.
    const unsigned char *pixels = engine.get()->*kFields[n - 1];
    ASSERT_NE(pixels, nullptr);
    const std::vector<uint8_t> expected = et::resourcePixels(et::shapeOf(n), n);
    // The engine holds a bare pointer without a length, so the size of the expected picture
    // decides how many bytes are compared.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels));
  }
  EXPECT_EQ(engine->resourceWidth, 512);
  EXPECT_EQ(engine->resourceHeight, 512);
  EXPECT_EQ(engine->resourceStride, 2048);
  // A complete start leaves the log empty; the tests for failed starts rely on that when they look
  // for a particular text.
  EXPECT_EQ(engine->log.Get(), "");
}

TEST_F(EngineLifecycle, ShippedImagesLoadOverTheScriptedFactory) {
  et::Engine engine = et::startEngineWithShippedImages();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(engine->initialized);
  for (unsigned char *ZorvAI::*field : kFields) EXPECT_NE(engine.get()->*field, nullptr);
}

// Without a model factory the handle lives on, uninitialised, with no effect image.
TEST_F(EngineLifecycle, FolderWithoutModelsGivesLiveUninitialisedHandle) {
  zorv::test::TempDir empty;
  et::ResourceFolder noModels(/*withModel=*/false);
  // Covers two kinds of failure: a folder that exists but has no models, and a path that does not
  // exist at all. Both must end in the same state.
  for (const std::string &dir : {noModels.path(), empty.file("missing")}) {
    SCOPED_TRACE(dir);
    et::Engine engine = et::startEngine(dir);
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->initialized);
    EXPECT_EQ(engine->factory, nullptr);
    for (unsigned char *ZorvAI::*field : kFields) EXPECT_EQ(engine.get()->*field, nullptr);
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test. The
    // factory message must be the first log line, and further lines may follow.
    EXPECT_EQ(engine->log.Get().rfind("KW_AIFactoryAPI initialize failed!\n", 0), 0u);
    unsigned char pixel[4] = {1, 2, 3, 4};
    // A null mask with zero sizes stands for no mask, so the missing factory is what the call
    // answers with.
    EXPECT_EQ(ZorvColor_ProcessFromBuffer(engine.get(), pixel, 1, 1, 4, nullptr, 0, 0, 0, ZorvParams{}),
              ERR_NOT_INITIALIZED);
  }
}

// A live engine whose factory failed starts properly once the models are there.
TEST_F(EngineLifecycle, UninitialisedEngineStartsLater) {
  et::ResourceFolder folder(/*withModel=*/false);
  et::Engine engine = et::startEngine(folder.path());
  ASSERT_NE(engine, nullptr);
  ASSERT_FALSE(engine->initialized);
  std::filesystem::create_directories(folder.path() + "/model");
  // Called on the same object, not through a new handle: a failed start must leave nothing behind
  // that blocks a second one.
  EXPECT_EQ(engine->f_AIEffectInitialize(folder.path().c_str(), 0), 0);
  EXPECT_TRUE(engine->initialized);
  EXPECT_NE(engine->smileMaskImage, nullptr);
}

TEST_F(EngineLifecycle, MissingImageIsReportedOnceAndLeftNull) {
  et::ResourceFolder folder;
  // Removes the file of rosinessLutImage. The checks below look at its neighbours, files 2 and 4,
  // to show that one missing image does not stop the loading of those after it.
  std::filesystem::remove(folder.filterFile(3));
  et::Engine engine = startWithOneAbsentImage(folder);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->rosinessLutImage, nullptr);
  EXPECT_NE(engine->whiteningLutImage, nullptr);
  EXPECT_NE(engine->translucencyLutImage, nullptr);
}

// A file counts only with exactly its expected header and all its bytes.
TEST_F(EngineLifecycle, BadImageFilesCountAsAbsent) {
  struct Case {
    const char *name;
    // The file's number, 1 to 7; it also picks the member through kFields[file - 1].
    int file;
    std::vector<int32_t> header;  // written as is
    size_t pixelBytes;
  };
  // Heights times strides: 512 * 2048 = 1048576 bytes for the common size and 192 * 1536 = 294912
  // for the eyelid map, whose rows are 384 * 4 bytes.
  const size_t full = 512 * 2048, eyelid = 192 * 1536;
  const Case cases[] = {
      {"one byte short", 2, {512, 512, 2048}, full - 1},
      {"header only", 2, {512, 512, 2048}, 0},
      {"empty file", 2, {}, 0},
      {"short header", 2, {512, 512}, 0},
      {"wider", 2, {1024, 512, 4096}, 1024 * 4096},
      {"smaller", 2, {256, 256, 1024}, 256 * 1024},
      {"padded rows", 2, {512, 512, 2052}, 512 * 2052},
      {"eyelid map at the common size", 6, {512, 512, 2048}, full},
      {"common image at the eyelid size", 7, {384, 192, 1536}, eyelid},
      {"negative height", 2, {512, -512, 2048}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new, complete folder, so the file overwritten below is the one bad image in
    // it.
    et::ResourceFolder folder;
    {
      // The surrounding block matters: the stream is flushed and closed at its end. Without it the
      // engine could read a file whose last bytes are still in the buffer.
      std::ofstream out(folder.filterFile(c.file), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char *>(c.header.data()),
                static_cast<std::streamsize>(c.header.size() * sizeof(int32_t)));
      // Several cases have headers and byte counts that agree with each other, such as "wider" and
      // "padded rows". Those can be refused on the expected shape alone, not for missing bytes.
      const std::vector<char> pixels(c.pixelBytes, 0x11);
      out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    }
    et::Engine engine = startWithOneAbsentImage(folder);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine.get()->*kFields[c.file - 1], nullptr);
    // The engine's common size must not take over values from a refused header, for example 1024
    // from "wider".
    EXPECT_EQ(engine->resourceWidth, 512);
    EXPECT_EQ(engine->resourceHeight, 512);
    EXPECT_EQ(engine->resourceStride, 2048);
  }
}

TEST_F(EngineLifecycle, ReleaseAndStartAgain) {
  et::ResourceFolder folder;
  et::Engine engine = et::startEngine(folder.path());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->f_AIEffectInitialize(folder.path().c_str(), 0), 0);  // already initialised: nothing read again
  // A second start on a running engine must not create another factory next to the first, which
  // would then leak.
  EXPECT_EQ(scripted_factory::liveFactories(), 1);

  engine->f_AIEffectUninitialize();
  EXPECT_FALSE(engine->initialized);
  EXPECT_EQ(engine->factory, nullptr);
  // The folder text is owned by the engine too, so it has to go with the images and be cleared, or
  // the next start would meet a stale pointer.
  EXPECT_EQ(engine->filterDir, nullptr);
  for (unsigned char *ZorvAI::*field : kFields) EXPECT_EQ(engine.get()->*field, nullptr);
  EXPECT_EQ(scripted_factory::liveFactories(), 0);

  EXPECT_EQ(engine->f_AIEffectInitialize(folder.path().c_str(), 0), 0);
  EXPECT_TRUE(engine->initialized);
  EXPECT_NE(engine->eyelidMapImage, nullptr);
  // Destroys the restarted engine first, so the second one below starts with no other engine
  // alive.
  engine.reset();

  et::Engine second = et::startEngine(folder.path());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->initialized);
  EXPECT_EQ(second->log.Get(), "");
}

TEST_F(EngineLifecycle, NullFolderLeavesARunningEngineAlone) {
  et::ResourceFolder folder;
  et::Engine engine = et::startEngine(folder.path());
  ASSERT_NE(engine, nullptr);
  // The null folder is refused without a release first, so a mistaken call costs a running engine
  // nothing but a log line.
  EXPECT_EQ(engine->f_AIEffectInitialize(nullptr, 0), ERR_INVALID_PARAM);
  EXPECT_TRUE(engine->initialized);
  EXPECT_EQ(engine->log.Get(), "Model path is null!\n");
}

// Allocation number failAt (0-based) of the life cycle fails.
int failAt = -1;
// Counts allocations since it was last set to 0. It has to be cleared before each start, since
// failAt is compared with this running number.
int allocations = 0;
// Compares the number of this allocation and then counts it. With failAt = 2, calls 0 and 1
// succeed, call 2 returns null and later calls succeed again. With -1 no call fails, because the
// count starts at 0.
void *failingAlloc(size_t n) { return allocations++ == failAt ? nullptr : std::malloc(n); }

// Every allocation of the start, in turn, fails: the engine answers
// ERR_OUT_OF_MEMORY, holds nothing and starts normally afterwards.
TEST_F(EngineLifecycle, RunningOutOfMemoryLeavesEngineUsable) {
  et::ResourceFolder folder;
  // Built directly rather than through the export, so the object exists before the hook is swapped
  // and survives each failed start for the next round.
  et::Engine engine(new ZorvAI());
  zorvai::lifecycleAlloc = failingAlloc;
  failAt = -1;
  allocations = 0;
  // The first run fails nothing and serves to count the allocations, which gives the loop below
  // its range.
  ASSERT_EQ(engine->f_AIEffectInitialize(folder.path().c_str(), 0), 0);
  const int total = allocations;
  // 2 + 14 = 16. A change in how often the start allocates has to be followed here; the loop
  // itself adapts through total.
  EXPECT_EQ(total, 2 + 7 * 2);  // two folder texts, then a path and a block per image
  // Needed before the loop: an initialised engine answers 0 at once without allocating, so no
  // failure could be provoked.
  engine->f_AIEffectUninitialize();
  for (failAt = 0; failAt < total; ++failAt) {
    SCOPED_TRACE(failAt);
    allocations = 0;
    // The same engine goes through all rounds, so anything a failed start left behind would carry
    // over into the next one.
    EXPECT_EQ(engine->f_AIEffectInitialize(folder.path().c_str(), 0), ERR_OUT_OF_MEMORY);
    EXPECT_FALSE(engine->initialized);
    EXPECT_EQ(engine->factory, nullptr);
    EXPECT_EQ(scripted_factory::liveFactories(), 0);
    for (unsigned char *ZorvAI::*field : kFields) EXPECT_EQ(engine.get()->*field, nullptr);
  }
  failAt = 0;
  allocations = 0;
  // Here the export gives no handle at all, unlike a start without models, which returns a live
  // but uninitialised engine.
  EXPECT_EQ(ZorvColor_Initialize(folder.path().c_str(), 0), nullptr);
  // Turns the failures off while the hook stays in place, so the last start runs through the same
  // allocator as the failed ones.
  failAt = -1;
  EXPECT_EQ(engine->f_AIEffectInitialize(folder.path().c_str(), 0), 0);
  EXPECT_TRUE(engine->initialized);
  EXPECT_NE(engine->smileMaskImage, nullptr);
}

}  // namespace
