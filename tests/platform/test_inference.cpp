// The inference layer: model loading, sessions, shapes, layouts, image
// conversion and named outputs, on the generated test models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "ZorvInference.h"
#include "test_util.h"

using namespace zorv::inference;

namespace {

// ZORV_TEST_MODEL_DIR has to be defined by the build as a string naming the directory of the
// models.
std::string modelPath(const std::string &name) { return std::string(ZORV_TEST_MODEL_DIR) + "/" + name + ".onnx"; }

// A file that can't be loaded gives an empty pointer, which callers test before use.
std::unique_ptr<Interpreter> load(const std::string &name) {
  return std::unique_ptr<Interpreter>(Interpreter::createFromFile(modelPath(name).c_str()));
}

// One mean and one normal serve all three colours. With 0 and 1 the tensor receives the plain byte
// values as floats. The fourth entries keep whatever Config sets by default.
std::unique_ptr<image::ImageProcess> converter(float mean, float normal) {
  image::Config c;
  c.sourceFormat = image::Format::BGRA;
  c.destFormat = image::Format::RGB;
  for (int i = 0; i < 3; ++i) {
    c.mean[i] = mean;
    c.normal[i] = normal;
  }
  return std::unique_ptr<image::ImageProcess>(image::ImageProcess::create(c));
}

// A w x h image whose pixel (x, y) has blue 10x+y, green 100+x, red 200+y.
zorv::test::Bgra ramp(int w, int h, int stride = 0) {
  // The casts wrap at 256, so the formulas hold while 10x + y stays below 256, x below 156 and y
  // below 56. The largest blue in use is 43, from the 5 x 4 image.
  zorv::test::Bgra img(w, h, stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.set(x, y, static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(100 + x), static_cast<uint8_t>(200 + y));
  return img;
}

// The session is a plain pointer handed out by net and used only through it. Keeping both in one
// struct keeps the interpreter alive for as long as the session is in use.
struct Ready {
  std::unique_ptr<Interpreter> net;
  Session *session = nullptr;
};

Ready open(const std::string &name) {
  Ready r{load(name)};
  // A failed load and a refused session both end as a null session, so tests need to check only
  // that one field.
  if (r.net) r.session = r.net->createSession(ScheduleConfig{});
  return r;
}

// The session's first input, resized to dims with the session.
Tensor *resizedInput(const Ready &r, const std::vector<int> &dims) {
  // A null name selects the default input. The order matters: resizeTensor sets the new dims on
  // the input, then resizeSession brings the rest of the session, such as the output shapes, in
  // line with them. The pointer stays valid across both calls, as callers go on to fill the
  // tensor.
  Tensor *in = r.net->getSessionInput(r.session, nullptr);
  r.net->resizeTensor(in, dims);
  r.net->resizeSession(r.session);
  return in;
}

}  // namespace

TEST(InferenceLoad, ValidModelFromFileAndBuffer) {
  auto bytes = zorv::test::readFile(modelPath("identity"));
  ASSERT_FALSE(bytes.empty());
  std::unique_ptr<Interpreter> a(Interpreter::createFromBuffer(bytes.data(), bytes.size()));
  EXPECT_NE(a, nullptr);
  EXPECT_NE(load("identity"), nullptr);
  EXPECT_EQ(Interpreter::createFromFile("/nonexistent/model.onnx"), nullptr);
  EXPECT_EQ(Interpreter::createFromFile(nullptr), nullptr);
  // Null data with a length and real data with length 0 are separate cases, and each must be
  // refused by itself.
  EXPECT_EQ(Interpreter::createFromBuffer(nullptr, 10), nullptr);
  EXPECT_EQ(Interpreter::createFromBuffer(bytes.data(), 0), nullptr);
}

TEST(InferenceLoad, MalformedBytesNeverCrash) {
  auto bytes = zorv::test::readFile(modelPath("conv_swap"));
  // The cuts below need a file of some size to be meaningful, and the modulo further down needs it
  // to be non-empty.
  ASSERT_GT(bytes.size(), 40u);
  // Half a model is refused outright.
  EXPECT_EQ(Interpreter::createFromBuffer(bytes.data(), bytes.size() / 2), nullptr);
  // Plain text stands for a file of a different kind altogether, as opposed to a damaged model.
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'};
  EXPECT_EQ(Interpreter::createFromBuffer(text.data(), text.size()), nullptr);
  // Every prefix and random corruptions: null or a usable interpreter, never a crash.
  std::mt19937 rng(7);
  // The range leaves out the empty buffer, which the previous test covers, and the complete file,
  // which is valid.
  for (size_t n = 1; n < bytes.size(); ++n) {
    std::unique_ptr<Interpreter> p(Interpreter::createFromBuffer(bytes.data(), n));
    // A prefix may load and still give no session. createSession then returns null, so
    // releaseSession has to accept null as well.
    if (p) p->releaseSession(p->createSession(ScheduleConfig{}));
  }
  for (int i = 0; i < 300; ++i) {
    auto copy = bytes;
    // The constant seed makes each run try the same corruptions, so a failure can be repeated. Two
    // of the three draws may hit the same position or write the byte already there, so a copy can
    // differ in fewer than three bytes.
    for (int k = 0; k < 3; ++k) copy[rng() % copy.size()] = static_cast<uint8_t>(rng());
    std::unique_ptr<Interpreter> p(Interpreter::createFromBuffer(copy.data(), copy.size()));
    if (p) p->releaseSession(p->createSession(ScheduleConfig{}));
  }
}

TEST(InferenceLoad, UnknownOperatorLoadsButGivesNoSession) {
  auto net = load("unknown_op");
  ASSERT_NE(net, nullptr);
  // An operator the layer doesn't know is accepted on loading and refused only here. The failed
  // attempt must not be counted as a session.
  EXPECT_EQ(net->createSession(ScheduleConfig{}), nullptr);
  EXPECT_EQ(net->sessionCount(), 0);
}

TEST(InferenceSession, ShapesKnownBeforeTheFirstRun) {
  auto r = open("two_planes");
  ASSERT_NE(r.session, nullptr);
  Tensor *in = r.net->getSessionInput(r.session, nullptr);
  ASSERT_NE(in, nullptr);
  // Nothing has been run yet, so these dims must come from the model itself.
  EXPECT_EQ(in->shape(), (std::vector<int>{1, 3, 6, 4}));
  Tensor *out = r.net->getSessionOutput(r.session, "output");
  ASSERT_NE(out, nullptr);
  // With a null name the lookup returns the very same tensor as by its name, not a copy of it.
  EXPECT_EQ(out, r.net->getSessionOutput(r.session, nullptr));
  EXPECT_EQ(out->shape(), (std::vector<int>{1, 2, 6, 4}));
  EXPECT_EQ(out->getDimensionType(), DimensionType::NCHW);
  // Unknown names give null and don't fall back to the default tensor that a null name selects.
  EXPECT_EQ(r.net->getSessionOutput(r.session, "missing"), nullptr);
  EXPECT_EQ(r.net->getSessionInput(r.session, "missing"), nullptr);

  // Dynamic height and width start at 1 and follow resizeTensor + resizeSession.
  auto d = open("identity");
  ASSERT_NE(d.session, nullptr);
  Tensor *din = d.net->getSessionInput(d.session, nullptr);
  EXPECT_EQ(din->shape(), (std::vector<int>{1, 3, 1, 1}));
  d.net->resizeTensor(din, {1, 3, 5, 7});
  d.net->resizeSession(d.session);
  // The identity model passes its input through, so the output must show the dims just given to
  // the input, again without a run.
  EXPECT_EQ(d.net->getSessionOutput(d.session, nullptr)->shape(), (std::vector<int>{1, 3, 5, 7}));
}

TEST(InferenceSession, HostCopiesInEveryLayout) {
  auto r = open("two_planes");
  ASSERT_NE(r.session, nullptr);
  // The host copies below read what this run leaves in the output; before it only the shape is
  // settled.
  ASSERT_EQ(r.net->runSession(r.session), RUN_OK);
  const Tensor *out = r.net->getSessionOutput(r.session, "output");
  // Floats in one plane, 24. Index n - 1 = 23 is the last value of the first plane and n the first
  // of the second.
  const size_t n = 6 * 4;

  // Own layout (channels first): the plane of 1s, then the plane of 3s.
  Tensor planes(out, out->getDimensionType());
  ASSERT_TRUE(out->copyToHostTensor(&planes));
  ASSERT_EQ(planes.elementSize(), 2 * n);
  EXPECT_EQ(planes.host()[0], 1.f);
  EXPECT_EQ(planes.host()[n - 1], 1.f);
  EXPECT_EQ(planes.host()[n], 3.f);

  // Channels last: (1, 3) per pixel.
  Tensor last(out, DimensionType::NHWC);
  ASSERT_TRUE(out->copyToHostTensor(&last));
  EXPECT_EQ(last.shape(), (std::vector<int>{1, 6, 4, 2}));
  // Pixel 5 is row 1, column 1 at a width of 4, and each pixel takes two floats, so its channels
  // sit at 10 and 11.
  EXPECT_EQ(last.host()[2 * 5], 1.f);
  EXPECT_EQ(last.host()[2 * 5 + 1], 3.f);

  // Device layout: channels packed by four, (1, 3, 0, 0) per pixel.
  std::unique_ptr<Tensor> dev(Tensor::createHostTensorFromDevice(out, true));
  EXPECT_EQ(dev->getDimensionType(), DimensionType::NC4HW4);
  // Two channels are rounded up to a group of four, so the copy holds 96 floats where the output
  // itself has 48.
  ASSERT_EQ(dev->elementSize(), 4 * n);
  for (size_t k = 0; k < n; ++k) {
    ASSERT_EQ(dev->host()[4 * k], 1.f);
    ASSERT_EQ(dev->host()[4 * k + 1], 3.f);
    ASSERT_EQ(dev->host()[4 * k + 2], 0.f);
  }

  // A copy into a tensor of other dims is refused and leaves it untouched.
  std::unique_ptr<Tensor> other(Tensor::create({1, 2, 4, 6}));
  // The dims 4 x 6 hold as many floats as the output's 6 x 4, so comparing the element counts
  // alone would wrongly let this copy through.
  other->host()[0] = 9.f;
  EXPECT_FALSE(out->copyToHostTensor(other.get()));
  EXPECT_EQ(other->host()[0], 9.f);
}

// Converts a 3 x 2 image through the identity model and reads it back in the
// three host layouts: the layer must keep pixel order and R, G, B order.
TEST(InferenceSession, ChannelsFirstInputRoundTrip) {
  auto r = open("identity");
  ASSERT_NE(r.session, nullptr);
  Tensor *in = resizedInput(r, {1, 3, 2, 3});
  // Three pixels take 12 bytes, so a stride of 16 leaves 4 bytes of padding that must not reach
  // the tensor.
  zorv::test::Bgra img = ramp(3, 2, 16);
  ASSERT_EQ(converter(0.f, 1.f)->convert(img.data(), 3, 2, img.stride, in), 0);
  ASSERT_EQ(r.net->runSession(r.session), RUN_OK);
  const Tensor *out = r.net->getSessionOutput(r.session, nullptr);

  Tensor nchw(out, DimensionType::NCHW), nhwc(out, DimensionType::NHWC);
  ASSERT_TRUE(out->copyToHostTensor(&nchw));
  ASSERT_TRUE(out->copyToHostTensor(&nhwc));
  // Without the second argument the values are copied too, as the comparison below relies on them.
  std::unique_ptr<Tensor> dev(Tensor::createHostTensorFromDevice(out));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Pixel (2, 1) has k = 5. Its red value sits at 5 in the planes of six floats, at 5 * 3 = 15
      // in the interleaved layout and at 5 * 4 = 20 in the packed one. All three channels fit one
      // group of four, so the packed index needs no group term.
      const int k = y * 3 + x;
      const float rgb[3] = {200.f + y, 100.f + x, 10.f * x + y};
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(nchw.host()[c * 6 + k], rgb[c]);
        EXPECT_EQ(nhwc.host()[k * 3 + c], rgb[c]);
        EXPECT_EQ(dev->host()[k * 4 + c], rgb[c]);
      }
    }
}

// A session keeps its output memory from run to run: runs of other shapes in
// between must leave each run's outputs as a fresh session gives them, and a
// host copy kept from a run of the same dims is written whole again.
TEST(InferenceSession, RunsOfOtherShapesInARowMatchFreshSessions) {
  // Returns two sets of floats from one run: the output's own memory and the host copy in kept.
  // kept is passed in and out, so a caller that hands over the same pointer again lets the copy
  // reuse its tensor.
  auto outputOf = [](const Ready &r, int w, int h, std::unique_ptr<Tensor> *kept) {
    Tensor *in = resizedInput(r, {1, 3, h, w});
    zorv::test::Bgra img = ramp(w, h);
    // The checks in this lambda are EXPECT because a fatal ASSERT returns without a value, which
    // doesn't compile in a function that returns one.
    EXPECT_EQ(converter(0.f, 1.f)->convert(img.data(), w, h, img.stride, in), 0);
    EXPECT_EQ(r.net->runSession(r.session), RUN_OK);
    const Tensor *out = r.net->getSessionOutput(r.session, nullptr);
    // A new host tensor is made on the first call, and also when the copy is refused because the
    // dims have changed. Otherwise the existing tensor has just been overwritten.
    if (!*kept || !out->copyToHostTensor(kept->get())) kept->reset(Tensor::createHostTensorFromDevice(out));
    // The floats are copied out because the next run of the same session writes to the output
    // memory again.
    return std::make_pair(std::vector<float>(out->host(), out->host() + out->elementSize()),
                          std::vector<float>((*kept)->host(), (*kept)->host() + (*kept)->elementSize()));
  };
  auto reused = open("identity");
  ASSERT_NE(reused.session, nullptr);
  std::unique_ptr<Tensor> kept;
  // The sizes grow, shrink, repeat and change shape. Only the repeated 3 x 2 finds a kept copy of
  // matching dims; the other steps replace it.
  for (auto [w, h] : {std::pair{3, 2}, {5, 4}, {3, 2}, {3, 2}, {2, 6}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    auto fresh = open("identity");
    std::unique_ptr<Tensor> freshKept;
    const auto expected = outputOf(fresh, w, h, &freshKept);
    // The output's own memory has three floats per pixel and no padding, unlike the packed copy,
    // which takes four.
    ASSERT_EQ(expected.first.size(), static_cast<size_t>(3 * w * h));
    EXPECT_EQ(outputOf(reused, w, h, &kept), expected);
  }
}

TEST(InferenceSession, ChannelsLastInput) {
  auto r = open("identity_nhwc");
  ASSERT_NE(r.session, nullptr);
  Tensor *in = r.net->getSessionInput(r.session, nullptr);
  EXPECT_EQ(in->getDimensionType(), DimensionType::NHWC);
  // The dims are given in the tensor's own order, here batch, height, width, channels. The
  // accessors below must pick them by layout: in a channels-first tensor the same four numbers
  // would mean 2 channels.
  r.net->resizeTensor(in, {1, 2, 3, 3});
  r.net->resizeSession(r.session);
  EXPECT_EQ(in->channel(), 3);
  EXPECT_EQ(in->height(), 2);
  EXPECT_EQ(in->width(), 3);
  zorv::test::Bgra img = ramp(3, 2);
  ASSERT_EQ(converter(0.f, 1.f)->convert(img.data(), 3, 2, 0, in), 0);
  // Written interleaved: pixel (1, 1) is k = 4.
  EXPECT_EQ(in->host()[4 * 3 + 0], 201.f);
  // Pixel (1, 1) has green 100 + 1 = 101 and blue 10 + 1 = 11.
  EXPECT_EQ(in->host()[4 * 3 + 1], 101.f);
  EXPECT_EQ(in->host()[4 * 3 + 2], 11.f);
  ASSERT_EQ(r.net->runSession(r.session), RUN_OK);
  const Tensor *out = r.net->getSessionOutput(r.session, nullptr);
  // The output shape is reported in the channels-last order of the model, not rearranged to
  // channels first.
  EXPECT_EQ(out->shape(), (std::vector<int>{1, 2, 3, 3}));
  Tensor planes(out, DimensionType::NCHW);
  ASSERT_TRUE(out->copyToHostTensor(&planes));
  // Each plane has six floats, so pixel k = 4 of plane 2 (blue) is at 2 * 6 + 4 = 16.
  EXPECT_EQ(planes.host()[0 * 6 + 4], 201.f);
  EXPECT_EQ(planes.host()[2 * 6 + 4], 11.f);
  std::unique_ptr<Tensor> dev(Tensor::createHostTensorFromDevice(out));
  EXPECT_EQ(dev->host()[4 * 4 + 1], 101.f);

  // Small channels-last models state their layout in the model.
  auto tiny = open("identity_tiny_nhwc");
  ASSERT_NE(tiny.session, nullptr);
  EXPECT_EQ(tiny.net->getSessionInput(tiny.session, nullptr)->getDimensionType(), DimensionType::NHWC);
}

TEST(InferenceSession, NamedInputsOfAMultiInputModel) {
  auto r = open("multi3");
  ASSERT_NE(r.session, nullptr);
  auto inputs = r.net->getSessionInputAll(r.session);
  ASSERT_EQ(inputs.size(), 3u);
  auto conv = converter(0.f, 1.f);
  // The three fills are far enough apart that leaving out an input or counting one twice changes
  // the sum. The largest byte, 3 * 50 = 150, still fits.
  const uint8_t fills[3] = {1, 10, 50};
  int i = 0;
  for (const char *name : {"a_inputs", "b_inputs", "c_inputs"}) {
    // The name is checked before the lookup because indexing a map with a missing key would insert
    // a null tensor.
    ASSERT_TRUE(inputs.count(name)) << name;
    Tensor *t = inputs[name];
    r.net->resizeTensor(t, {1, 2, 2, 3});
    zorv::test::Bgra img(2, 2);
    const uint8_t f = fills[i++];
    img.fill(f, static_cast<uint8_t>(2 * f), static_cast<uint8_t>(3 * f));
    ASSERT_EQ(conv->convert(img.data(), 2, 2, 0, t), 0);
  }
  // One call settles all three resized inputs. The images are already in them by now, so it must
  // leave the contents of the inputs alone.
  r.net->resizeSession(r.session);
  ASSERT_EQ(r.net->runSession(r.session), RUN_OK);
  const Tensor *out = r.net->getSessionOutput(r.session, nullptr);
  Tensor last(out, DimensionType::NHWC);
  ASSERT_TRUE(out->copyToHostTensor(&last));
  EXPECT_EQ(last.host()[0], 183.f);  // red: 3 + 30 + 150
  // Green and blue add up in the same way: 2 + 20 + 100 = 122 and 1 + 10 + 50 = 61.
  EXPECT_EQ(last.host()[1], 122.f);
  EXPECT_EQ(last.host()[2], 61.f);
}

// The activation after each head is fused into its convolution by OpenCV;
// the outputs still resolve by their graph names.
TEST(InferenceSession, NamedOutputsAfterFusion) {
  auto r = open("gender_age");
  ASSERT_NE(r.session, nullptr);
  Tensor *in = resizedInput(r, {1, 3, 4, 4});
  // Both tensors are looked up before the run and read after it, so the pointers must stay valid
  // and show the new results.
  Tensor *gender = r.net->getSessionOutput(r.session, "model/gender_output/Sigmoid");
  Tensor *age = r.net->getSessionOutput(r.session, "model/age_output/Relu");
  ASSERT_NE(gender, nullptr);
  ASSERT_NE(age, nullptr);
  EXPECT_EQ(gender->shape(), (std::vector<int>{1, 1, 1, 1}));
  zorv::test::Bgra img(4, 4);
  img.fill(0, 51, 255);  // red 1.0, green 0.2 after normalising by 1/255
  ASSERT_EQ(converter(0.f, 1.f / 255.f)->convert(img.data(), 4, 4, 0, in), 0);
  ASSERT_EQ(r.net->runSession(r.session), RUN_OK);
  std::unique_ptr<Tensor> g(Tensor::createHostTensorFromDevice(gender));
  std::unique_ptr<Tensor> a(Tensor::createHostTensorFromDevice(age));
  // Red is 255 / 255 = 1, so the sigmoid gives about 0.731.
  EXPECT_NEAR(g->host()[0], 1.0 / (1.0 + std::exp(-1.0)), 1e-5);  // sigmoid(red)
  // Green is 51 / 255 = 0.2, and 10 * 0.2 + 1 = 3.
  EXPECT_NEAR(a->host()[0], 3.0, 1e-5);                           // relu(10 * green + 1)
}

TEST(InferenceSession, FailedRunIsReported) {
  auto r = open("reshape_4x4");
  ASSERT_NE(r.session, nullptr);
  Tensor *in = resizedInput(r, {1, 3, 4, 4});
  // The first run succeeds at the size the model can reshape, so the later failure is due to the
  // new dims alone.
  EXPECT_EQ(r.net->runSession(r.session), RUN_OK);
  r.net->resizeTensor(in, {1, 3, 8, 8});
  r.net->resizeSession(r.session);
  // Resizing reports nothing; the mismatch surfaces as the result of the run. The test asks only
  // for some error here, whereas a null session has a code of its own.
  EXPECT_NE(r.net->runSession(r.session), RUN_OK);
  EXPECT_EQ(r.net->runSession(nullptr), RUN_INVALID_SESSION);

  // An input too large to hold is left empty and refused by the run.
  auto id = open("identity");
  ASSERT_NE(id.session, nullptr);
  // These dims ask for 3 * 100000 * 100000 = 30 billion floats, which is also more than a 32-bit
  // count can hold.
  Tensor *huge = resizedInput(id, {1, 3, 100000, 100000});
  EXPECT_EQ(huge->elementSize(), 0u);
  EXPECT_EQ(huge->host(), nullptr);
  EXPECT_EQ(id.net->runSession(id.session), RUN_SHAPE_ERROR);
  // The output must not keep an earlier or partly computed shape; a single dimension of 0 marks it
  // as empty.
  EXPECT_EQ(id.net->getSessionOutput(id.session, nullptr)->shape(), (std::vector<int>{0}));
}

TEST(InferenceSession, ReleaseModelAndSessions) {
  auto r = open("identity");
  ASSERT_NE(r.session, nullptr);
  EXPECT_EQ(r.net->backendType(r.session), 0);
  // The first field is the backend type that backendType returns below; a default configuration
  // gives 0.
  Session *second = r.net->createSession(ScheduleConfig{3, 4, 0});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(r.net->backendType(second), 3);
  EXPECT_EQ(r.net->sessionCount(), 2);
  r.net->releaseModel();
  EXPECT_EQ(r.net->createSession(ScheduleConfig{}), nullptr);
  // Releasing the model only prevents new sessions. Those already made must hold all they need to
  // run.
  EXPECT_EQ(r.net->runSession(second), RUN_OK);
  EXPECT_TRUE(r.net->releaseSession(second));
  // The pointer no longer names a session of this interpreter. A second release answers false, and
  // the lookup after it gives null.
  EXPECT_FALSE(r.net->releaseSession(second));
  EXPECT_EQ(r.net->getSessionInput(second, nullptr), nullptr);
  // The first session is untouched by the release of the second.
  EXPECT_EQ(r.net->sessionCount(), 1);
}

TEST(InferenceSession, CacheFileWrittenAndRecognised) {
  zorv::test::TempDir dir;
  const std::string cache = dir.file(".mdat");
  auto r = open("identity");
  ASSERT_NE(r.session, nullptr);
  EXPECT_NE(r.net->updateCacheFile(r.session, 0), 0);  // no cache file named
  r.net->setCacheFile(cache.c_str(), 128);
  EXPECT_EQ(r.net->cacheFile(), cache);
  // Naming a cache file that doesn't exist yet is no error; it just counts as not loaded. The file
  // appears once updateCacheFile succeeds.
  EXPECT_FALSE(r.net->cacheLoaded());
  EXPECT_EQ(r.net->updateCacheFile(r.session, 0), 0);
  EXPECT_TRUE(std::filesystem::exists(cache));

  auto again = load("identity");
  again->setCacheFile(cache.c_str(), 128);
  // A new interpreter for the same model accepts the file as soon as it is named, before it has
  // any session.
  EXPECT_TRUE(again->cacheLoaded());
  auto other = load("conv_swap");
  other->setCacheFile(cache.c_str(), 128);
  // The cache belongs to the model it was written for, so an interpreter of another model must not
  // take it as its own.
  EXPECT_FALSE(other->cacheLoaded());
}

TEST(InferenceTensor, WrappedHostTensorIntoAnInput) {
  auto r = open("conv_swap");
  ASSERT_NE(r.session, nullptr);
  Tensor *in = resizedInput(r, {1, 3, 1, 2});
  std::vector<float> buf = {1, 2, 3, 4, 5, 6};  // planes R, G, B of two pixels
  std::unique_ptr<Tensor> host(Tensor::create({1, 3, 1, 2}, buf.data(), DimensionType::NCHW));
  // The tensor uses the caller's memory directly and makes no copy, so buf has to outlive it.
  // Being declared first, it is destroyed last.
  ASSERT_EQ(host->host(), buf.data());
  ASSERT_TRUE(in->copyFromHostTensor(host.get()));
  ASSERT_EQ(r.net->runSession(r.session), RUN_OK);
  Tensor out(r.net->getSessionOutput(r.session, nullptr), DimensionType::NCHW);
  ASSERT_TRUE(r.net->getSessionOutput(r.session, nullptr)->copyToHostTensor(&out));
  // Channels reversed, bias (0.5, 0, -0.5).
  const std::vector<float> expect = {5.5f, 6.5f, 3, 4, 0.5f, 1.5f};
  // Output red is input blue plus 0.5, giving 5.5 and 6.5; green stays 3 and 4; output blue is
  // input red minus 0.5, giving 0.5 and 1.5.
  EXPECT_EQ(std::vector<float>(out.host(), out.host() + 6), expect);
  std::unique_ptr<Tensor> wrong(Tensor::create({1, 3, 2, 2}));
  EXPECT_FALSE(in->copyFromHostTensor(wrong.get()));
  // A negative dimension gives no tensor at all, rather than an empty one.
  EXPECT_EQ(Tensor::create({1, -1}), nullptr);
}

// Values of a 4-D tensor read back through every pair of host layouts: the
// value of channel c at (y, x) stays at its place, and the channels packed
// by four pad with zeros whatever the storage held before.
TEST(InferenceTensor, LayoutConversionsKeepEveryValueInPlace) {
  // The counts cover a partly filled group of four (1, 3), a full one (4), a second group with one
  // channel (5) and two full groups (8).
  for (int channels : {1, 3, 4, 5, 8}) {
    SCOPED_TRACE(channels);
    const int h = 3, w = 5;
    std::unique_ptr<Tensor> planes(Tensor::create({2, channels, h, w}, nullptr, DimensionType::NCHW));
    // Values start at 1, so none can be mistaken for zero padding. The factor 10 exceeds the
    // highest channel index, which keeps the two batches distinct. The largest value is 270, which
    // a float holds exactly.
    auto value = [&](int n, int c, int y, int x) { return static_cast<float>(1 + ((n * 10 + c) * h + y) * w + x); };
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) planes->host()[((n * channels + c) * h + y) * w + x] = value(n, c, y, x);

    Tensor packed(planes.get(), DimensionType::NC4HW4);
    // Filling the storage with 7 first reveals any padding the copy fails to write.
    std::fill_n(packed.host(), packed.elementSize(), 7.f);
    ASSERT_TRUE(planes->copyToHostTensor(&packed));
    // Rounds up to whole groups: 5 channels give (5 + 3) / 4 = 2. Channel 4 is then slot 0 of
    // group 1, and slots 1 to 3 of that group must be 0.
    const int c4 = (channels + 3) / 4;
    ASSERT_EQ(packed.elementSize(), static_cast<size_t>(2 * c4 * 4 * h * w));
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < c4 * 4; ++c)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(packed.host()[(((n * c4 + c / 4) * h + y) * w + x) * 4 + c % 4],
                      c < channels ? value(n, c, y, x) : 0.f);

    // These tensors take their dims from the packed one, which must still know its real channel
    // count. For 5 channels the copies have 5 and not the padded 8.
    Tensor last(&packed, DimensionType::NHWC), back(&packed, DimensionType::NCHW);
    ASSERT_TRUE(packed.copyToHostTensor(&last));
    ASSERT_TRUE(packed.copyToHostTensor(&back));
    for (int n = 0; n < 2; ++n)
      for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_EQ(last.host()[((n * h + y) * w + x) * channels + c], value(n, c, y, x));
    // Going to the packed layout and back must restore the original planes without loss.
    EXPECT_EQ(std::vector<float>(back.host(), back.host() + back.elementSize()),
              std::vector<float>(planes->host(), planes->host() + planes->elementSize()));

    std::unique_ptr<Tensor> device(Tensor::createHostTensorFromDevice(planes.get(), true));
    EXPECT_EQ(std::vector<float>(device->host(), device->host() + device->elementSize()),
              std::vector<float>(packed.host(), packed.host() + packed.elementSize()));
    // With false only the dims are taken over, and the storage starts as zeros rather than with
    // the source values.
    std::unique_ptr<Tensor> cleared(Tensor::createHostTensorFromDevice(planes.get(), false));
    for (size_t k = 0; k < cleared->elementSize(); ++k) ASSERT_EQ(cleared->host()[k], 0.f);
  }
}

// A reshape gives zeros also when it keeps the storage it had.
TEST(InferenceTensor, ReshapeClearsTheStorageItKeeps) {
  std::unique_ptr<Tensor> t(Tensor::create({1, 2, 2, 3}));
  // The element counts are 12, 6, 4 and 24, so the reshapes keep the size, shrink it twice and
  // then grow it.
  for (std::vector<int> shape : {std::vector<int>{1, 2, 2, 3}, {1, 1, 2, 3}, {1, 2, 1, 2}, {1, 4, 2, 3}}) {
    // The storage is filled again before each reshape, so zeros afterwards can only come from the
    // reshape itself.
    std::fill_n(t->host(), t->elementSize(), 5.f);
    ASSERT_TRUE(t->reshape(shape));
    EXPECT_EQ(t->shape(), shape);
    for (size_t k = 0; k < t->elementSize(); ++k) ASSERT_EQ(t->host()[k], 0.f);
  }
}
