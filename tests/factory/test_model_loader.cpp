// The model container reader: every path of the extension rule, the size
// checks and the message of a failed load.
// The program's own operator new records the largest single allocation, to
// show that a container's size field alone never decides how much is
// allocated.
#include "failing_new.h"
#include "runners/model_runner.h"
#include "model_test_util.h"

using namespace zorv::factory;

namespace {

class Loader : public mt::InTempDir {
 protected:
  // LoadModel on a runner; returns its status and checks the message.
  int load(const std::string &path) {
    AIRunnerProbe runner;
    int status = 0;
    std::string out = mt::printed([&] { status = runner.LoadModel(path); });
    EXPECT_EQ(out, status == 0 ? "" : "load centerface failed. [" + path + "]\n");
    EXPECT_EQ(runner.interpreter != nullptr, status == 0);
    return status;
  }
  struct AIRunnerProbe : ModelRunner {};
  const std::vector<uint8_t> model_ = mt::onnxBytes("identity");
};

struct PathCase {
  const char *name;
  bool packed;  // file holds a container (else the plain model)
  int expect;
};

class LoaderPaths : public Loader, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LoaderPaths, ExtensionRule) {
  const PathCase &c = GetParam();
  const std::string path = put(c.name, c.packed ? mt::container(model_) : model_);
  EXPECT_EQ(load(path), c.expect);
}

// Only the exact extensions "mnn" and "MNN" open the model directly.
INSTANTIATE_TEST_SUITE_P(Loader, LoaderPaths,
                         ::testing::Values(PathCase{"m.mnn", false, 0}, PathCase{"m.MNN", false, 0},
                                           PathCase{"m.Mnn", true, 0}, PathCase{"m.Mnn", false, -1},
                                           PathCase{"m.data", true, 0}, PathCase{"m.data", false, -1},
                                           PathCase{"model", true, 0}, PathCase{"model", false, -1},
                                           PathCase{"x.tar.mnn", false, 0}, PathCase{"m.mnn.data", true, 0}),
                         [](const auto &info) {
                           std::string n = std::string(info.param.name) + (info.param.packed ? "_packed" : "_plain");
                           for (char &ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

// A path without '.' is its own extension: "mnn" alone is a plain model.
TEST_F(Loader, WholePathAsExtension) {
  put("mnn", model_);
  put("MNN", model_);
  put("Mnn", mt::container(model_));
  EXPECT_EQ(load("mnn"), 0);
  EXPECT_EQ(load("MNN"), 0);
  EXPECT_EQ(load("Mnn"), 0);
}

TEST_F(Loader, AnyHeaderBytesAndTrailingBytes) {
  for (uint8_t h : {0x00, 0xff, 0x2e}) {
    EXPECT_EQ(load(put("h.data", mt::container(model_, static_cast<int32_t>(model_.size()), h))), 0);
  }
  auto extra = mt::container(model_);
  extra.insert(extra.end(), 50, 0xab);
  EXPECT_EQ(load(put("extra.data", extra)), 0);
}

TEST_F(Loader, DamagedContainersFail) {
  const int32_t n = static_cast<int32_t>(model_.size());
  auto truncated = mt::container(model_);
  truncated.resize(truncated.size() - 1);
  auto shortHeader = mt::container(model_);
  shortHeader.resize(60);
  auto noSize = mt::container(model_);
  noSize.resize(98);
  const std::vector<uint8_t> notAModel(40, 'x');
  const std::vector<std::pair<const char *, std::vector<uint8_t>>> cases = {
      {"truncated.data", truncated},
      {"zero.data", mt::container(model_, 0)},
      {"negative.data", mt::container(model_, -n)},
      {"short_header.data", shortHeader},
      {"no_size.data", noSize},
      {"empty.data", {}},
      {"not_a_model.data", mt::container(notAModel)},
  };
  for (const auto &[name, bytes] : cases) EXPECT_EQ(load(put(name, bytes)), -1) << name;
  EXPECT_EQ(load(file("missing.data")), -1);
  EXPECT_EQ(load(file("missing.mnn")), -1);
}

TEST_F(Loader, HugeSizeFieldIsRejectedBeforeAllocating) {
  const std::string path = put("huge.data", mt::container(model_, INT32_MAX));
  zorv::test::resetLargestAllocation();
  EXPECT_EQ(load(path), -1);
  EXPECT_LT(zorv::test::largestAllocation(), size_t{4} << 20);
}

TEST_F(Loader, ReloadReplacesTheInterpreter) {
  AIRunnerProbe runner;
  const std::string good = put("m.data", mt::container(model_));
  ASSERT_EQ(runner.LoadModel(good), 0);
  runner.session = runner.interpreter->createSession(inference::ScheduleConfig{});
  ASSERT_NE(runner.session, nullptr);
  mt::printed([&] { EXPECT_EQ(runner.LoadModel(file("missing.data")), -1); });
  EXPECT_EQ(runner.interpreter, nullptr);
  EXPECT_EQ(runner.session, nullptr);
}

}  // namespace
