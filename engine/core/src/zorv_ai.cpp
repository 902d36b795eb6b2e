// The engine object's construction, initialisation from a resource folder and
// release.
#include "zorv_ai.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZorvBase.h"
#include "ZorvFactory.h"
#include "resource_image.h"

namespace zorvai {
// Blocks from here are released with std::free, so a replacement must return memory that std::free
// accepts, or null.
void *(*lifecycleAlloc)(size_t) = std::malloc;
}  // namespace zorvai

namespace {

// base + suffix in a block from the life cycle's allocator, or null.
char *joinPath(const char *base, const char *suffix) {
  const size_t a = std::strlen(base), b = std::strlen(suffix);
  auto *text = static_cast<char *>(zorvai::lifecycleAlloc(a + b + 1));
  if (text == nullptr) return nullptr;
  std::memcpy(text, base, a);
  // The extra byte copies the terminator of suffix.
  std::memcpy(text + a, suffix, b + 1);
  return text;
}

// One effect image: its file name, the field it fills and its size.
struct ResourceSlot {
  const char *file;
  // A pointer to member lets one table drive both loading and release, so an image added to the
  // table is also freed.
  unsigned char *ZorvAI::*field;
  zorvai::ResourceShape shape;
};

// The reading order of the effect images.
constexpr ResourceSlot kResourceSlots[] = {
    {"/004.bin", &ZorvAI::skinPriorImage, zorvai::kResourceShape},
    {"/002.bin", &ZorvAI::whiteningLutImage, zorvai::kResourceShape},
    {"/003.bin", &ZorvAI::rosinessLutImage, zorvai::kResourceShape},
    {"/001.bin", &ZorvAI::wrinkleMapImage, zorvai::kResourceShape},
    {"/005.bin", &ZorvAI::translucencyLutImage, zorvai::kResourceShape},
    {"/006.bin", &ZorvAI::eyelidMapImage, zorvai::kEyelidMapShape},
    {"/007.bin", &ZorvAI::smileMaskImage, zorvai::kResourceShape},
};

}  // namespace

ZorvAI::ZorvAI()
    : factory(nullptr),
      initialized(false),
      filterDir(nullptr),
      resourceWidth(zorvai::kResourceShape.width),
      resourceHeight(zorvai::kResourceShape.height),
      resourceStride(zorvai::kResourceShape.stride),
      skinPriorImage(nullptr),
      whiteningLutImage(nullptr),
      rosinessLutImage(nullptr),
      wrinkleMapImage(nullptr),
      translucencyLutImage(nullptr),
      eyelidMapImage(nullptr),
      smileMaskImage(nullptr) {
  // The row index is the second blend argument and the column the first; swapping them would
  // change the result of any mode that is not symmetric.
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 256; ++j) {
      blendTables[0][i][j] = static_cast<unsigned char>(f_QJ_ImgBase_PS_ModeLinearLight(j, i));
      blendTables[1][i][j] = static_cast<unsigned char>(f_QJ_ImgBase_PS_ModeSuperposition(j, i));
      blendTables[2][i][j] = static_cast<unsigned char>(f_QJ_ImgBase_PS_ModeSmoothLight(j, i));
    }
  }
  // Weights run to 128 inclusive so that a full weight is exact. Mixing 200 at weight 96 with 40
  // at weight 32 gives 19200 + 1280 = 20480, and a shift by 7 gives 160.
  for (int n = 0; n < 256; ++n)
    for (int w = 0; w <= 128; ++w) productTable[n][w] = n * w;
}

// Resources are released by f_AIEffectUninitialize; the log goes with the object.
ZorvAI::~ZorvAI() = default;

int ZorvAI::f_AIEffectInitialize(const char *resourceDir, int infMode) {
  if (resourceDir == nullptr) {
    log.Concat("Model path is null!\n");
    return ERR_INVALID_PARAM;
  }
  // A second call on an initialised engine changes nothing, even with another folder;
  // f_AIEffectUninitialize must come first.
  if (initialized) return 0;

  char *modelFolder = joinPath(resourceDir, "/model");
  char *filters = joinPath(resourceDir, "/Filter");
  // Either text may have been allocated when the other failed; std::free ignores the null one.
  if (modelFolder == nullptr || filters == nullptr) {
    std::free(modelFolder);
    std::free(filters);
    return ERR_OUT_OF_MEMORY;
  }
  // A live engine whose factory failed before keeps its earlier folder text.
  std::free(filterDir);
  filterDir = filters;

  factory = KW_AIFactoryAPI_Initialize(modelFolder, infMode);
  std::free(modelFolder);
  // initialized stays false here, so a later call runs through all the steps again.
  if (factory == nullptr) {
    log.Concat("KW_AIFactoryAPI initialize failed!\n");
    return 0;
  }

  for (const ResourceSlot &slot : kResourceSlots) {
    char *path = joinPath(filterDir, slot.file);
    if (path == nullptr) {
      // Releases the factory and the images loaded so far, so that a failed call leaves no
      // half-filled engine.
      f_AIEffectUninitialize();
      return ERR_OUT_OF_MEMORY;
    }
    unsigned char *pixels = nullptr;
    const zorvai::ResourceRead read = zorvai::ReadFilterResource(path, slot.shape, zorvai::lifecycleAlloc, &pixels);
    std::free(path);
    if (read == zorvai::ResourceRead::OutOfMemory) {
      f_AIEffectUninitialize();
      return ERR_OUT_OF_MEMORY;
    }
    // A missing or mismatched image does not stop initialisation. Its field stays null, so code
    // using an effect image must allow for that.
    if (read == zorvai::ResourceRead::Absent) {
      std::printf("Resource File cannot be opened.");
      std::fflush(stdout);
      continue;
    }
    this->*slot.field = pixels;
    // The eyelid map has its own size, 384 x 192, and must not replace the 512 x 512 recorded for
    // the other images.
    if (slot.field != &ZorvAI::eyelidMapImage) {
      resourceWidth = slot.shape.width;
      resourceHeight = slot.shape.height;
    }
  }
  // Set last, so that the flag is true only after the factory exists and every slot has been
  // tried.
  initialized = true;
  return 0;
}

// Brings the engine back to its empty state so that it can be initialised again. The freed
// pointers are set to null because a later release or initialisation passes them to std::free or
// relies on them being empty.
void ZorvAI::f_AIEffectUninitialize() {
  initialized = false;
  scratchStore.clear();
  KW_AIFactoryAPI_Uninitialize(factory);
  factory = nullptr;
  std::free(filterDir);
  filterDir = nullptr;
  for (const ResourceSlot &slot : kResourceSlots) {
    std::free(this->*slot.field);
    this->*slot.field = nullptr;
  }
}

double GetCurrentTimeUs1() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // A double holds whole numbers exactly up to 2^53, about 9.0e15, so present-day microsecond
  // counts near 1.8e15 lose nothing. The clock can be adjusted while running, so a difference of
  // two readings may even be negative.
  return static_cast<double>(now.tv_sec) * 1000000.0 + static_cast<double>(now.tv_usec);
}

// Keeps the fraction: 1234567 microseconds give 1234.567.
double GetCurrentTimeMs1() { return GetCurrentTimeUs1() / 1000.0; }
