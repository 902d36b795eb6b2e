// The model runners when memory runs out, over the build's model folder: a
// network call whose run (the inference layer, OpenCV's network, the runner
// around them) could not get its memory answers ERR_OUT_OF_MEMORY and leaves
// the caller's buffers as they were, never the status of a failed network
// that the engine passes over; a call that answers 0 gives the bytes of a
// call with all the memory it asks for. One allocation of at least 4 KiB is
// refused per call, at counts spread over the whole call (small ones are
// always granted: OpenCV loses a block it has just taken when the
// bookkeeping allocation after it fails).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "factory_test_util.h"
#include "failing_new.h"

namespace {

// One network call on a patch; what it writes besides the patch goes to out.
struct Call {
  const char *name;
  int side;
  std::function<int(void *, zorv::test::Bgra &, std::vector<int> &)> run;
};

TEST(RunnersOutOfMemory, AnswerOutOfMemoryOrTheWholeResult) {
  ft::Factory factory(ft::modelDir());
  ASSERT_NE(factory.get(), nullptr);
  const Call calls[] = {
      {"ZXH", 512,
       [](void *f, zorv::test::Bgra &p, std::vector<int> &) {
         return KW_AIFactoryAPI_ZXH(f, p.data(), p.w, p.h, p.stride);
       }},
      {"GetGenderAge", 128,
       [](void *f, zorv::test::Bgra &p, std::vector<int> &out) {
         out = {-1, -1};
         return KW_AIFactoryAPI_GetGenderAge(f, p.data(), p.w, p.h, p.stride, out.data());
       }},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    zorv::test::Bgra patch(c.side, c.side);
    for (size_t i = 0; i < patch.px.size(); ++i) patch.px[i] = static_cast<uint8_t>(i * 7 + i / 2048);
    long total = 0, counted = 0;
    zorv::test::Bgra whole = patch;
    std::vector<int> wholeOut;
    ASSERT_EQ(c.run(factory.get(), whole, wholeOut), 0);  // the first run sets the network up
    whole = patch;
    ASSERT_EQ(zorv::test::withAllocationRefused(-1, 4096, total, [&] { return c.run(factory.get(), whole, wholeOut); }),
              0);
    ASSERT_GT(total, 0);
    int failed = 0;
    for (long k : zorv::test::refusalsOver(total, 0, 40)) {
      zorv::test::Bgra p = patch;
      std::vector<int> out;
      const int status =
          zorv::test::withAllocationRefused(k, 4096, counted, [&] { return c.run(factory.get(), p, out); });
      if (status == 0) {
        EXPECT_EQ(p.px, whole.px) << "allocation refused: " << k;
        EXPECT_EQ(out, wholeOut) << "allocation refused: " << k;
      } else {
        ++failed;
        EXPECT_EQ(status, ERR_OUT_OF_MEMORY) << "allocation refused: " << k;
        EXPECT_EQ(p.px, patch.px) << "allocation refused: " << k;
      }
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
