// Session set-up, release, cache file and converters of the model runners.
#include <memory>

#include "colour/ai_adp3d_lut.h"
#include "runners/ai_gender_age.h"
#include "runners/ai_hair_color_unify.h"
#include "runners/ai_hair_segment.h"
#include "runners/ai_mphoto_base.h"
#include "runners/ai_photo_base.h"
#include "runners/ai_skin_seg.h"
#include "runners/ai_sr_base.h"
#include "runners/model_runner.h"
#include "model_test_util.h"

using namespace zorv::factory;

namespace {

using Shape = std::vector<int>;

// The tests also compare these two statuses as decimal text inside expected messages, so changing
// either value breaks string checks as well as status checks.
constexpr int kParamStatus = ERR_MODEL_PARAM;      // printed as 268443651
constexpr int kSessionStatus = ERR_MODEL_SESSION;  // printed as 268443648

// Tests name the cache file by the bare path ".mdat", which works because each one runs in its own
// working directory and finds there only what it wrote itself.
class Setup : public mt::InTempDir {
 protected:
  // A container of a generated model in the working directory.
  std::string packed(const std::string &name) { return put(name + ".data", mt::container(mt::onnxBytes(name))); }

  // Needs a runner whose set-up succeeded, since the interpreter is used unchecked. A name the
  // model lacks gives an empty shape, so the comparison fails instead of the test crashing.
  static Shape inputShape(const ModelRunner &r, const char *name = nullptr) {
    const inference::Tensor *t = r.interpreter->getSessionInput(r.session, name);
    return t ? t->shape() : Shape{};
  }
  // A failed set-up must leave neither half behind: an interpreter without a session counts as not
  // released.
  static bool empty(const ModelRunner &r) { return !r.interpreter && !r.session; }
};

TEST_F(Setup, PhotoBaseChannelsFirstAndLast) {
  AIPhotoBase nchw;
  std::string out =
      mt::printed([&] { EXPECT_EQ(nchw.Initialize(packed("identity").c_str(), 512, 512, 4, 1, 0, 1, 1), 0); });
  EXPECT_EQ(out, "");
  // Channels first puts the 3 before height and width, while the channels-last model below has it
  // at the end.
  EXPECT_EQ(inputShape(nchw), (Shape{1, 3, 512, 512}));
  EXPECT_EQ(nchw.interpreter->getSessionOutput(nchw.session, nullptr)->shape(), (Shape{1, 3, 512, 512}));
  EXPECT_EQ(nchw.modelWidth, 512);
  EXPECT_EQ(nchw.normKind, 1);
  EXPECT_EQ(nchw.outLayout, 1);

  AIPhotoBase nhwc;
  // The 0 and the 2 after the thread count are normKind and forwardType. They differ, as do the 1
  // and 0 of the first runner, so the checks below would notice the two being swapped.
  EXPECT_EQ(nhwc.Initialize(packed("identity_nhwc").c_str(), 384, 384, 4, 0, 2, 0, 0), 0);
  EXPECT_EQ(inputShape(nhwc), (Shape{1, 384, 384, 3}));
  EXPECT_EQ(nhwc.normKind, 0);
  EXPECT_EQ(nhwc.forwardType, 2);
  EXPECT_EQ(nhwc.outLayout, 0);
  EXPECT_EQ(nhwc.interpreter->backendType(nhwc.session), 2);

  // Width and height keep their roles: 384 x 192 gives H 192, W 384.
  AIPhotoBase eyelid;
  EXPECT_EQ(eyelid.Initialize(packed("identity").c_str(), 384, 192, 4, 1, 0, 1, 1), 0);
  // The square sizes above could not show an exchange of width and height; 384 x 192 does.
  EXPECT_EQ(inputShape(eyelid), (Shape{1, 3, 192, 384}));
}

struct BadArgs {
  int width, height, threads;
};

TEST_F(Setup, BadArgumentsOpenNoFile) {
  // Each row spoils one argument and keeps the others valid: width zero, height zero, no threads,
  // negative width. A refusal can therefore be put down to that argument alone.
  for (BadArgs a : {BadArgs{0, 8, 4}, BadArgs{8, 0, 4}, BadArgs{8, 8, 0}, BadArgs{-1, 8, 4}}) {
    AIPhotoBase r;
    int status = 0;
    // The file does not exist: a load attempt would print its own line.
    std::string out = mt::printed(
        [&] { status = r.Initialize(file("none.data").c_str(), a.width, a.height, a.threads, 1, 0, 1, 1); });
    EXPECT_EQ(status, kParamStatus);
    // Two lines for one failure: the inner f_MNN_Initialize reports first, then Initialize adds
    // the status it passes on to its caller.
    EXPECT_EQ(out, "AIPhotoBase:f_MNN_Initialize failed!\nAIPhotoBase:Initialize failed! ret=268443651 \n");
    // Refused arguments are not stored, so the width keeps the 0 of a fresh runner.
    EXPECT_EQ(r.modelWidth, 0);
    EXPECT_TRUE(empty(r));
  }
  AIPhotoBase r;
  // A null path is caught before the inner set-up is reached, so it prints a single line without a
  // status, unlike the bad sizes above.
  std::string out = mt::printed([&] { EXPECT_EQ(r.Initialize(nullptr, 8, 8, 4, 1, 0, 1, 1), kParamStatus); });
  EXPECT_EQ(out, "AIPhotoBase:segPath is NULL!\n");
  // Called directly, the inner function checks the path itself and prints only its own line; the
  // "ret=" line belongs to Initialize.
  out = mt::printed([&] { EXPECT_EQ(r.f_MNN_Initialize(nullptr, 8, 8, 4, 1, 0, 1, 1), kParamStatus); });
  EXPECT_EQ(out, "AIPhotoBase:f_MNN_Initialize failed!\n");
}

// One runner goes through three failures in a row without a release in between, so each failed
// set-up must leave it fit for the next attempt.
TEST_F(Setup, FailedLoadAndNoSession) {
  AIPhotoBase r;
  const std::string missing = file("missing.data");
  std::string out = mt::printed([&] { EXPECT_EQ(r.Initialize(missing.c_str(), 8, 8, 4, 1, 0, 1, 1), -1); });
  EXPECT_EQ(out, "load centerface failed. [" + missing + "]\nAIPhotoBase:Initialize failed! ret=-1 \n");
  EXPECT_TRUE(empty(r));
  // Unlike refused arguments, which leave 0, valid sizes are kept even though the load that needed
  // them failed.
  EXPECT_EQ(r.modelWidth, 8);  // the sizes may stay

  // A damaged container: the same path.
  const std::string truncated = put("t.data", mt::container(mt::onnxBytes("identity"), 1 << 20));
  // The container's size field announces 1 << 20 = 1048576 bytes, more than the file holds, so the
  // loader refuses it and prints the same line as for a missing file.
  out = mt::printed([&] { EXPECT_EQ(r.Initialize(truncated.c_str(), 8, 8, 4, 1, 0, 1, 1), -1); });
  EXPECT_EQ(out, "load centerface failed. [" + truncated + "]\nAIPhotoBase:Initialize failed! ret=-1 \n");

  // The engine builds no session for a model with an unknown operator.
  out =
      mt::printed([&] { EXPECT_EQ(r.Initialize(packed("unknown_op").c_str(), 8, 8, 4, 1, 3, 1, 1), kSessionStatus); });
  // No load line appears, because the file was read and only the session failed. The call uses
  // selector 3 because this runner writes no cache file with 0, 1 or 2, and the last check would
  // then prove nothing.
  EXPECT_EQ(out, "AIPhotoBase:Initialize failed! ret=268443648 \n");
  EXPECT_TRUE(empty(r));
  EXPECT_FALSE(std::filesystem::exists(".mdat"));  // not updated without a session
}

// The set-up of each runner class on a model that fits it, and on one that
// lacks what it needs.
TEST_F(Setup, EveryRunnerClass) {
  AIHairSegment hair;
  EXPECT_EQ(hair.Initialize(packed("identity_nhwc").c_str(), 320, 320, 4, 0, 0, 1, 0), 0);
  EXPECT_EQ(inputShape(hair), (Shape{1, 320, 320, 3}));

  AIGenderAge ga;
  EXPECT_EQ(ga.Initialize(packed("gender_age").c_str(), 128, 128, 4, 0, 0, 1), 0);
  EXPECT_EQ(inputShape(ga), (Shape{1, 3, 128, 128}));
  // The two outputs are fetched by name, and each holds a single value per image.
  EXPECT_EQ(ga.interpreter->getSessionOutput(ga.session, "model/gender_output/Sigmoid")->shape(), (Shape{1, 1, 1, 1}));
  EXPECT_EQ(ga.interpreter->getSessionOutput(ga.session, "model/age_output/Relu")->shape(), (Shape{1, 1, 1, 1}));

  AIMPhotoBase three;
  // Width 16 and height 8 must come out as 8, 16 in the channels-last shape, and each of the three
  // named inputs must get that size, not just the first.
  EXPECT_EQ(three.Initialize(packed("multi3").c_str(), 16, 8, 4, 1, 3, 1), 0);
  for (const char *name : {"a_inputs", "b_inputs", "c_inputs"})
    EXPECT_EQ(inputShape(three, name), (Shape{1, 8, 16, 3}));

  AIHairColorUnify two;
  EXPECT_EQ(two.Initialize(packed("multi2").c_str(), 384, 384, 4, 1, 0, 1), 0);
  for (const char *name : {"a_inputs", "b_inputs"}) EXPECT_EQ(inputShape(two, name), (Shape{1, 384, 384, 3}));

  AISRBase sr;
  // The 256 x 256 passed here does not reach the tensor, which stays 1 x 1, and the 7 threads are
  // not used either: the session reports 4 further down.
  EXPECT_EQ(sr.Initialize(packed("identity").c_str(), 256, 256, 7, 1, 0, 1), 0);
  EXPECT_EQ(inputShape(sr), (Shape{1, 3, 1, 1}));  // left to each call

  AIAdp3dLut lut;
  // Unequal sides are needed here: this runner puts width before height in the shape, the reverse
  // of the photo runner, and a square size would hide that.
  EXPECT_EQ(lut.Initialize(packed("identity").c_str(), 6, 4, 2, 1, 0, 1), 0);
  EXPECT_EQ(inputShape(lut), (Shape{1, 3, 6, 4}));          // {1, 3, width, height}
  EXPECT_EQ(lut.interpreter->threadCount(lut.session), 2);  // its own thread count
  EXPECT_EQ(sr.interpreter->threadCount(sr.session), 4);
  // Entry i is i / 255, so 51 gives 51 / 255 = 0.2. The comparison is exact, so the table must
  // round to the same floats as these literals.
  EXPECT_EQ(lut.unitTable[0], 0.f);
  EXPECT_EQ(lut.unitTable[51], 0.2f);
  EXPECT_EQ(lut.unitTable[255], 1.f);
  // Set-up alone leaves the vertices and the table at zero in the entries checked here.
  EXPECT_EQ(lut.lutVertices[2][32], 0.f);
  EXPECT_EQ(lut.lut[2][32][32][32], 0.f);
}

// Both models load and bring up a session elsewhere in these tests, so what fails is the lookup of
// an input: multi2 has a_inputs and b_inputs but not the third, and identity lacks the named pair.
// By then there is something to release, which the checks for an empty runner cover.
TEST_F(Setup, MissingNamedInputFailsAndReleases) {
  AIMPhotoBase three;
  std::string out =
      mt::printed([&] { EXPECT_EQ(three.Initialize(packed("multi2").c_str(), 8, 8, 4, 1, 0, 1), kSessionStatus); });
  EXPECT_EQ(out, "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret=268443648 \n");
  EXPECT_TRUE(empty(three));

  AIHairColorUnify two;
  out = mt::printed([&] { EXPECT_EQ(two.Initialize(packed("identity").c_str(), 8, 8, 4, 1, 0, 1), kSessionStatus); });
  EXPECT_EQ(out, "AIHairColorUnify:f_AICartoonBaseInitialize failed! ret=268443648 \n");
  EXPECT_TRUE(empty(two));
}

// Although this runner leaves the input size to each call, it still builds its session during
// set-up, so an unusable model is reported here and not at the first image.
TEST_F(Setup, SuperResolutionWithoutSessionFails) {
  AISRBase sr;
  std::string out = mt::printed(
      [&] { EXPECT_EQ(sr.Initialize(packed("unknown_op").c_str(), 256, 256, 4, 1, 0, 1), kSessionStatus); });
  EXPECT_EQ(out, "AISRBase:Initialize failed! ret=268443648 \n");
  EXPECT_TRUE(empty(sr));
}

// The texts carry no line end, and failed stops after "ret=", because the check appends the status
// and the newline. The runner field only labels a failing comparison.
struct Messages {
  const char *runner, *nullPath, *badArgs, *failed;
};

// The null-path, bad-argument and failed-load lines of each class.
TEST_F(Setup, MessagesOfEveryClass) {
  const std::string missing = file("missing.data");
  const std::string load = "load centerface failed. [" + missing + "]\n";
  // Runs three failures on the same object. The second combines a missing file with width 0: as no
  // load line is expected, it proves that the arguments are checked before the file is opened. The
  // third makes the width valid, so the load is reached and its line comes first.
  auto check = [&](const Messages &m, auto &&init) {
    std::string out = mt::printed([&] { EXPECT_EQ(init(nullptr, 8), kParamStatus); });
    EXPECT_EQ(out, std::string(m.nullPath) + "\n") << m.runner;
    out = mt::printed([&] { EXPECT_EQ(init(missing.c_str(), 0), kParamStatus); });
    EXPECT_EQ(out, std::string(m.badArgs) + "\n" + m.failed + "268443651 \n") << m.runner;
    out = mt::printed([&] { EXPECT_EQ(init(missing.c_str(), 8), -1); });
    EXPECT_EQ(out, load + m.failed + "-1 \n") << m.runner;
  };
  AIPhotoBase a;
  check({"photo", "AIPhotoBase:segPath is NULL!", "AIPhotoBase:f_MNN_Initialize failed!",
         "AIPhotoBase:Initialize failed! ret="},
        [&](const char *p, int w) { return a.Initialize(p, w, 8, 4, 1, 0, 1, 1); });
  AIHairSegment b;
  check({"hair", "AIHairSegment:segPath is NULL!", "AIHairSegment:f_MNN_Initialize failed!",
         "AIHairSegment:Initialize failed! ret="},
        [&](const char *p, int w) { return b.Initialize(p, w, 8, 4, 0, 0, 1, 0); });
  // The prefix is part of each message and need not be the class name: this runner prints the
  // AIMPhotoBase texts.
  AIGenderAge c;
  check({"gender", "AIMPhotoBase:segPath is NULL!", "AIMPhotoBase:f_MNN_Initialize failed!",
         "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret="},
        [&](const char *p, int w) { return c.Initialize(p, w, 8, 4, 0, 0, 1); });
  AIMPhotoBase d;
  check({"three", "AIMPhotoBase:segPath is NULL!", "AIMPhotoBase:f_MNN_Initialize failed!",
         "AIMPhotoBase:f_AICartoonBaseInitialize failed! ret="},
        [&](const char *p, int w) { return d.Initialize(p, w, 8, 4, 1, 0, 1); });
  AIHairColorUnify e;
  check({"hcu", "AIHairColorUnify:segPath is NULL!", "AIHairColorUnify:f_MNN_Initialize failed!",
         "AIHairColorUnify:f_AICartoonBaseInitialize failed! ret="},
        [&](const char *p, int w) { return e.Initialize(p, w, 8, 4, 1, 0, 1); });
  AISRBase f;
  check({"sr", "AISRBase:segPath is NULL!", "AISRBase:f_MNN_Initialize failed!", "AISRBase:Initialize failed! ret="},
        [&](const char *p, int w) { return f.Initialize(p, w, 8, 4, 1, 0, 1); });
  // Prefixes may even differ within one class: RQAdp3dLut for the null path and the status line,
  // AIAdp3dLut for bad arguments.
  AIAdp3dLut g;
  check({"lut", "RQAdp3dLut:segPath is NULL!", "AIAdp3dLut:f_MNN_Initialize failed!",
         "RQAdp3dLut:f_AICartoonBaseInitialize failed! ret="},
        [&](const char *p, int w) { return g.Initialize(p, w, 8, 4, 1, 0, 1); });
}

TEST_F(Setup, ReleaseIsRepeatable) {
  AIPhotoBase r;
  ASSERT_EQ(r.Initialize(packed("identity").c_str(), 8, 8, 4, 1, 0, 1, 1), 0);
  // Clears the stored sizes only. Dropping the interpreter and session is left to Unitialize,
  // which must still work when the sizes are already 0.
  r.f_MNN_Unitialize();
  EXPECT_EQ(r.modelWidth, 0);
  EXPECT_NE(r.interpreter, nullptr);  // releases nothing
  r.Unitialize();
  EXPECT_TRUE(empty(r));
  EXPECT_EQ(r.modelHeight, 0);
  // A second release finds null members and must do nothing, as must a release of a runner that
  // was never set up.
  r.Unitialize();
  EXPECT_TRUE(empty(r));
  AIPhotoBase never;
  never.Unitialize();
  EXPECT_TRUE(empty(never));
}

// The cache file is named before the session only with back-end selector 3,
// and written after it only by the runners that update it.
TEST_F(Setup, CacheFileOnlyForSelectorThree) {
  const std::string model = packed("identity"), multi = packed("multi3");
  struct Case {
    const char *runner;
    int forwardType;
    bool named, written;
  };
  // A file can be named without being written, as for sr with selector 3, but no row has it
  // written without being named. The three-input runner does neither even with selector 3.
  const Case cases[] = {{"photo", 0, false, false}, {"photo", 1, false, false}, {"photo", 2, false, false},
                        {"photo", 3, true, true},   {"sr", 3, true, false},     {"sr", 0, false, false},
                        {"three", 3, false, false}, {"lut", 3, true, true},     {"gender", 3, true, true}};
  for (const Case &c : cases) {
    // An earlier row may have left the file behind, which would spoil the rows that expect none.
    std::filesystem::remove(".mdat");
    const std::string kind = c.runner;
    const int f = c.forwardType;
    // The ASSERT leaves only this lambda, so after a failed set-up the null interpreter is not
    // touched and the remaining rows still run.
    auto check = [&](ModelRunner &r, int status) {
      ASSERT_EQ(status, 0) << kind << " " << f;
      EXPECT_EQ(r.interpreter->cacheFile(), c.named ? ".mdat" : "") << kind << " " << f;
      EXPECT_EQ(std::filesystem::exists(".mdat"), c.written) << kind << " " << f;
      EXPECT_EQ(r.interpreter->backendType(r.session), f);
    };
    if (kind == "photo") {
      AIPhotoBase r;
      check(r, r.Initialize(model.c_str(), 8, 8, 4, 1, f, 1, 1));
    } else if (kind == "sr") {
      AISRBase r;
      check(r, r.Initialize(model.c_str(), 8, 8, 4, 1, f, 1));
    } else if (kind == "three") {
      AIMPhotoBase r;
      check(r, r.Initialize(multi.c_str(), 8, 8, 4, 1, f, 1));
    } else if (kind == "lut") {
      AIAdp3dLut r;
      check(r, r.Initialize(model.c_str(), 8, 8, 4, 1, f, 1));
    } else {
      AIGenderAge r;
      check(r, r.Initialize(model.c_str(), 8, 8, 4, 1, f, 1));
    }
  }
  // A second start finds the cache of the first.
  AIPhotoBase again;
  // The file found here was left by the last table row, gender with selector 3 on the same model,
  // since the removal happens only at the start of a row. With a row that writes nothing in last
  // place, there would be no cache to load.
  ASSERT_EQ(again.Initialize(model.c_str(), 8, 8, 4, 1, 3, 1, 1), 0);
  EXPECT_TRUE(again.interpreter->cacheLoaded());
}

TEST_F(Setup, FailedRunIsReported) {
  AIPhotoBase r;
  ASSERT_EQ(r.Initialize(packed("reshape_4x4").c_str(), 4, 4, 4, 1, 0, 1, 1), 0);
  EXPECT_EQ(runModelSession(r.interpreter.get(), r.session), 0);
  // The model only takes 4 x 4 pixels: set up for 8 x 8 it cannot run.
  ASSERT_EQ(r.Initialize(packed("reshape_4x4").c_str(), 8, 8, 4, 1, 0, 1, 1), 0);
  // Set-up does not notice the mismatch and returns 0; it shows only when the network runs. The
  // runner was set up again without a release in between.
  std::string out = mt::printed([&] { EXPECT_EQ(runModelSession(r.interpreter.get(), r.session), kModelRunFailed); });
  EXPECT_EQ(out, "inference run error [3] \n");
  // Null pointers give the same status as a failed run instead of being followed.
  EXPECT_EQ(runModelSession(nullptr, nullptr), kModelRunFailed);
}

// The converters of the runners on one pixel of each byte value:
// (byte - mean) * normal for R, G, B.
TEST_F(Setup, ConverterValues) {
  AIPhotoBase r;
  ASSERT_EQ(r.Initialize(packed("identity").c_str(), 2, 1, 4, 1, 0, 1, 1), 0);
  inference::Tensor *in = r.interpreter->getSessionInput(r.session, nullptr);
  zorv::test::Bgra img(2, 1);
  // Bytes are set in the order blue, green, red, while the tensor holds red first, so this also
  // checks the channel swap: red 255 and 0 become the first two floats.
  img.set(0, 0, 0, 51, 255);
  img.set(1, 0, 255, 204, 0);
  struct Case {
    int normKind;
    float expect[6];  // R plane then G then B, two pixels each
  };
  // With kind 1, green 51 gives (51 - 127.5) / 127.5 = -0.6 and 204 gives 0.6; with kind 0 they
  // give 51 / 255 = 0.2 and 204 / 255 = 0.8.
  for (const Case &c : {Case{1, {1.f, -1.f, -0.6f, 0.6f, -1.f, 1.f}}, Case{0, {1.f, 0.f, 0.2f, 0.8f, 0.f, 1.f}}}) {
    const Normalisation &n = normalisationFor(c.normKind);
    std::unique_ptr<inference::image::ImageProcess> conv(createConverter(n));
    // Source and target are both 2 x 1, so no resampling mixes the pixels and each float comes
    // from one byte.
    conv->setMatrix(scaleMatrix(2, 1, 2, 1));
    ASSERT_EQ(conv->convert(img.data(), 2, 1, 0, in), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(in->host()[i], c.expect[i], 1e-6) << c.normKind << " " << i;
  }
  EXPECT_EQ(normalisationFor(1).scale, 127.5f);
  EXPECT_EQ(normalisationFor(1).offset, 127.5f);
  EXPECT_EQ(normalisationFor(0).scale, 255.f);
  EXPECT_EQ(normalisationFor(0).offset, 0.f);
}

TEST_F(Setup, SkinRunnerLifeCycle) {
  AISkinSeg skin;
  EXPECT_FALSE(skin.ready);
  // two_planes: 4 x 6 input, output "output" of two planes.
  ASSERT_EQ(skin.Initialize(packed("two_planes").c_str(), 4, 6, 4, 1, 3, 1), 0);
  EXPECT_TRUE(skin.ready);
  EXPECT_EQ(skin.interpreter->cacheFile(), ".mdat");
  EXPECT_FALSE(std::filesystem::exists(".mdat"));  // named, never updated
  // Width 4 and height 6 were passed; the shape has the height first.
  EXPECT_EQ(skin.inputTensor->shape(), (Shape{1, 3, 6, 4}));
  EXPECT_EQ(skin.outputTensor->shape(), (Shape{1, 2, 6, 4}));
  // Set-up finds the output tensor, but no host output exists while nothing has been run.
  EXPECT_EQ(skin.hostOutput, nullptr);

  // The kept converter carries the ImageNet statistics.
  zorv::test::Bgra img(4, 6);
  img.fill(103, 216, 255);
  ASSERT_EQ(skin.imageProcess->convert(img.data(), 4, 6, 0, skin.inputTensor), 0);
  const float *v = skin.inputTensor->host();
  // One plane is 6 x 4 = 24 floats, so 0, 24 and 48 are the first red, green and blue values. Red
  // gives (255 - 123.675) * 0.01712, about 2.248. The image is uniform, so one value per plane is
  // enough.
  EXPECT_NEAR(v[0], (255 - 123.675f) * 0.01712f, 1e-5);
  EXPECT_NEAR(v[24], (216 - 116.28f) * 0.0175f, 1e-5);
  EXPECT_NEAR(v[48], (103 - 103.53f) * 0.01743f, 1e-5);

  skin.Unitialize();
  EXPECT_FALSE(skin.ready);
  EXPECT_EQ(skin.session, nullptr);
  EXPECT_NE(skin.interpreter, nullptr);  // kept until destruction
  EXPECT_NE(skin.imageProcess, nullptr);
  skin.Unitialize();
  // Init alone does not bring a released runner back, even though its interpreter is still there.
  EXPECT_EQ(skin.Init(), kSessionStatus);  // the model data is gone

  AISkinSeg empty;
  empty.Unitialize();
  EXPECT_EQ(empty.Init(), kSessionStatus);
}

TEST_F(Setup, SkinRunnerFailures) {
  AISkinSeg skin;
  const std::string missing = file("missing.data");
  std::string out = mt::printed([&] { EXPECT_EQ(skin.Initialize(missing.c_str(), 4, 6, 4, 1, 0, 1), -1); });
  // Unlike the other runners, this one adds no "Initialize failed!" line of its own after the
  // loader's.
  EXPECT_EQ(out, "load centerface failed. [" + missing + "]\n");
  EXPECT_EQ(skin.Initialize(nullptr, 4, 6, 4, 1, 0, 1), kParamStatus);
  EXPECT_EQ(skin.Initialize(packed("unknown_op").c_str(), 4, 6, 4, 1, 0, 1), kSessionStatus);
  EXPECT_FALSE(skin.ready);
  // A model without an output named "output".
  EXPECT_EQ(skin.Initialize(packed("gender_age").c_str(), 4, 6, 4, 1, 0, 1), kSessionStatus);
  EXPECT_FALSE(skin.ready);
  EXPECT_EQ(skin.session, nullptr);

  // ReadModel opens a plain model whatever its extension.
  const std::string plain = put("skin.bin", mt::onnxBytes("two_planes"));
  // The same object becomes ready after four failed set-ups, so none of them left it in a state
  // that blocks a later load.
  EXPECT_EQ(skin.ReadModel(plain, 0), 0);
  EXPECT_TRUE(skin.ready);
  // A failed load also takes away the readiness gained just before, so the old model is not used
  // by mistake. The message differs from the one LoadModel prints.
  out = mt::printed([&] { EXPECT_EQ(skin.ReadModel(missing, 0), -1); });
  EXPECT_EQ(out, "load model failed.\n");
  EXPECT_FALSE(skin.ready);
}

// Every row of the set-up table: one %d in the failed line, which ends the
// line; the other two messages are plain text.
TEST(SetupPlans, TableIsWellFormed) {
  // The list is kept by hand: a new plan is checked only once it is added here.
  for (const SetupPlan *p : {&kPhotoBaseSetup, &kHairSegmentSetup, &kGenderAgeSetup, &kMPhotoBaseSetup,
                             &kHairColorUnifySetup, &kSRBaseSetup, &kAdp3dLutSetup}) {
    const std::string failed = p->failedFormat;
    // Equal first and last positions mean at most one %d, but they are also equal when there is
    // none; the next check rules that out.
    EXPECT_EQ(failed.find("%d"), failed.rfind("%d"));
    EXPECT_NE(failed.find("ret=%d \n"), std::string::npos);
    EXPECT_EQ(std::string(p->nullPathMessage).find('%'), std::string::npos);
    EXPECT_EQ(std::string(p->badArgsMessage).find('%'), std::string::npos);
    // Holds in both directions: a plan with named inputs must list the names, and a plan of any
    // other kind must leave the list empty.
    EXPECT_EQ(p->inputs == SetupPlan::Inputs::NamedChannelsLast, !p->inputNames.empty());
  }
}

}  // namespace
