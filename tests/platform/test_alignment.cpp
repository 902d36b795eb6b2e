// The face-landmark layer: model archive handling, argument checks, and the
// 101-point scheme on a real portrait.
#include <gtest/gtest.h>

#include "YNFaceDetector.h"
#include "ZorvBase.h"
#include "group_picture.h"
#include "model_archive.h"
#include "portrait_face.h"
#include "test_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

// A one-member ustar archive.
std::string tarOf(const std::string &name, const std::string &body) {
  char h[512] = {};
  std::snprintf(h, 100, "%s", name.c_str());
  std::snprintf(h + 100, 8, "%07o", 0644);
  std::snprintf(h + 108, 8, "%07o", 0);
  std::snprintf(h + 116, 8, "%07o", 0);
  std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(body.size()));
  std::snprintf(h + 136, 12, "%011o", 0);
  h[156] = '0';
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  std::string out(h, 512);
  out += body;
  out.append((512 - body.size() % 512) % 512, '\0');
  out.append(1024, '\0');
  return out;
}

struct Portrait {
  unsigned char *px = nullptr;
  int w = 0, h = 0;
  Portrait() {
    std::string p = env("ZORV_TEST_DATA") + "/astronaut.png";
    int c;
    px = f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c);
  }
  ~Portrait() { std::free(px); }
};

struct Handle {
  void *h = YNFaceDetector_Initialize(0);
  ~Handle() { YNFaceDetector_Uninitialize(h); }
};

// Loading the shape predictor takes a while, so the tests that only align share one handle.
void *loadedDetector() {
  static Handle shared;
  static const int rc = YNFaceDetector_LoadModels(shared.h, env("ZORV_DETECTOR_TAR").c_str());
  return rc == 0 ? shared.h : nullptr;
}

// Aligns the portrait, which shows exactly one face.
void alignOneFace(void *detector, const Portrait &img, DetectedFace *&faces, int &count) {
  ASSERT_EQ(YNFaceDetector_Align(detector, img.px, img.w, img.h, img.w * 4, 4, 0, &faces, &count), 0);
  ASSERT_EQ(count, 1);
}

// The portrait aligned by the shared detector: its one face is faces[0].
class PortraitFace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(img.px, nullptr);
    d.h = loadedDetector();
    ASSERT_NE(d.h, nullptr);
    alignOneFace(d.h, img, faces, count);
  }
  Portrait img;
  struct {
    void *h = nullptr;
  } d;
  DetectedFace *faces = nullptr;
  int count = 0;
};

float px(const DetectedFace &f, int i) { return f.points[2 * i]; }
float py(const DetectedFace &f, int i) { return f.points[2 * i + 1]; }

// Winding-number test of a point against a closed contour of landmarks.
bool inside(const DetectedFace &f, int first, int n, float x, float y) {
  bool in = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const float xi = px(f, first + i), yi = py(f, first + i), xj = px(f, first + j), yj = py(f, first + j);
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

}  // namespace

TEST(ModelArchive, FindsMembersAndRejectsDamage) {
  const std::string tar = tarOf("a.txt", "hello");
  std::istringstream in(tar);
  zorv::alignment::TarMember m;
  ASSERT_TRUE(zorv::alignment::findTarMember(in, tar.size(), "a.txt", m));
  EXPECT_EQ(m.offset, 512u);
  EXPECT_EQ(m.size, 5u);
  EXPECT_FALSE(zorv::alignment::findTarMember(in, tar.size(), "b.txt", m));
  std::string bad = tar;
  bad[0] = 'b';  // checksum no longer matches
  std::istringstream badIn(bad);
  EXPECT_FALSE(zorv::alignment::findTarMember(badIn, bad.size(), "b.txt", m));
  std::istringstream cut(tar.substr(0, 515));  // body cut short
  EXPECT_FALSE(zorv::alignment::findTarMember(cut, 515, "a.txt", m));
}

TEST(Detector, ModelErrors) {
  zorv::test::TempDir dir;
  Handle d;
  ASSERT_NE(d.h, nullptr);
  EXPECT_EQ(YNFaceDetector_LoadModels(d.h, dir.file("none.tar").c_str()), YN_ERR_MODEL_MISSING);
  std::ofstream(dir.file("junk.tar")) << "not a tar archive at all";
  EXPECT_EQ(YNFaceDetector_LoadModels(d.h, dir.file("junk.tar").c_str()), YN_ERR_MODEL_BAD);
  std::ofstream(dir.file("other.tar"), std::ios::binary) << tarOf("shape_predictor.path", dir.file("missing.dat"));
  EXPECT_EQ(YNFaceDetector_LoadModels(d.h, dir.file("other.tar").c_str()), YN_ERR_MODEL_MISSING);
  EXPECT_EQ(YNFaceDetector_LoadModels(nullptr, dir.file("x").c_str()), YN_ERR_INVALID_ARG);
  // A handle whose model failed to load refuses to align and can be released.
  unsigned char pixel[4] = {};
  DetectedFace *faces = nullptr;
  int count = 0;
  EXPECT_EQ(YNFaceDetector_Align(d.h, pixel, 1, 1, 4, 4, 0, &faces, &count), YN_ERR_NOT_LOADED);
  EXPECT_EQ(YNFaceDetector_Uninitialize(nullptr), 0);
}

TEST(Detector, ArgumentChecks) {
  struct {
    void *h;
  } d{loadedDetector()};
  ASSERT_NE(d.h, nullptr);
  unsigned char pixels[64] = {};
  DetectedFace *faces = nullptr;
  int count = 0;
  EXPECT_EQ(YNFaceDetector_Align(d.h, nullptr, 4, 4, 16, 4, 0, &faces, &count), YN_ERR_INVALID_ARG);
  EXPECT_EQ(YNFaceDetector_Align(d.h, pixels, 4, 4, 15, 4, 0, &faces, &count), YN_ERR_INVALID_ARG);
  EXPECT_EQ(YNFaceDetector_Align(d.h, pixels, 4, 4, 16, 2, 0, &faces, &count), YN_ERR_INVALID_ARG);
  EXPECT_EQ(YNFaceDetector_Align(d.h, pixels, 0, 4, 16, 4, 0, &faces, &count), YN_ERR_INVALID_ARG);
  EXPECT_EQ(YNFaceDetector_Align(d.h, pixels, 4, 4, 16, 4, 0, nullptr, &count), YN_ERR_INVALID_ARG);
  // A flat image has no face.
  EXPECT_EQ(YNFaceDetector_Align(d.h, pixels, 4, 4, 16, 4, 0, &faces, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(PortraitFace, GivesTheLandmarkScheme) {
  const DetectedFace f = faces[0];
  EXPECT_EQ(f.pointCount, 101);
  for (int i = 0; i < 101; ++i) {
    EXPECT_GE(px(f, i), 0.f);
    EXPECT_LE(px(f, i), img.w - 1.f);
    EXPECT_GE(py(f, i), 0.f);
    EXPECT_LE(py(f, i), img.h - 1.f);
  }
  // Eye centres: 95 on the image's left, each inside its own eye contour.
  EXPECT_LT(px(f, 95), px(f, 96));
  EXPECT_TRUE(inside(f, 39, 12, px(f, 95), py(f, 95)));
  EXPECT_TRUE(inside(f, 51, 12, px(f, 96), py(f, 96)));
  // The nose point lies between the eyes and the mouth, the lips below the nose.
  const float eyesY = (py(f, 95) + py(f, 96)) / 2, mouthY = (py(f, 75) + py(f, 81)) / 2;
  EXPECT_GT(py(f, 98), eyesY);
  EXPECT_LT(py(f, 98), mouthY);
  for (int i = 75; i <= 94; ++i) EXPECT_GT(py(f, i), py(f, 100)) << i;
  // Brows above their eyes; the chin is the lowest jaw point; jaw runs left to right.
  for (int i = 20; i <= 23; ++i) EXPECT_LT(py(f, i), py(f, 42));
  for (int i = 30; i <= 33; ++i) EXPECT_LT(py(f, i), py(f, 54));
  for (int i = 0; i <= 18; ++i) EXPECT_LE(py(f, i), py(f, 9) + 0.5f) << i;
  EXPECT_LT(px(f, 0), px(f, 9));
  EXPECT_LT(px(f, 9), px(f, 18));
  // Corner and lid points of the eyes sit where the readers expect them.
  EXPECT_LT(px(f, 39), px(f, 45));
  EXPECT_LT(py(f, 42), py(f, 48));
  EXPECT_LT(px(f, 51), px(f, 57));
  EXPECT_LT(py(f, 54), py(f, 60));
  EXPECT_LT(py(f, 89), py(f, 93) + 0.5f);
  EXPECT_GT(f.eyeDistance, 20);
  EXPECT_LT(std::abs(f.roll), 20);

  // The same image gives the same faces.
  const std::vector<unsigned char> first(reinterpret_cast<const unsigned char *>(&f),
                                         reinterpret_cast<const unsigned char *>(&f) + sizeof f);
  alignOneFace(d.h, img, faces, count);
  if (HasFatalFailure()) return;
  EXPECT_EQ(0, std::memcmp(first.data(), faces, sizeof(DetectedFace)));
}

// The portrait's face comes from the search on the picture itself, so its
// landmarks stay where the detector has always put them (the recorded face
// of the face-effect tests).
TEST_F(PortraitFace, LandmarksOfTheLargeFaceStay) {
  EXPECT_EQ(faces[0].rectWidth, 88);
  for (int i = 0; i < 202; ++i) EXPECT_NEAR(faces[0].points[i], zorv::test::kPortraitFace[i] + 0.5f, 1.f) << i;
}

// Group pictures made of scaled, slightly turned copies of the portrait on a
// plain canvas: at least 90 % of the faces are found, and nothing else.
TEST(Detector, FindsTheFacesOfAGroupPicture) {
  void *detector = loadedDetector();
  ASSERT_NE(detector, nullptr);
  const Portrait img;
  ASSERT_NE(img.px, nullptr);
  struct Case {
    const char *name;
    int w, h, cols, rows;
    double eyeFrom, eyeTo;
  };
  const Case cases[] = {
      // 24 faces 36 to 48 pixels wide (eyes 12 to 16 pixels apart).
      {"1280 x 900 group", 1280, 900, 6, 4, 12, 16},
      // A 24-megapixel picture of 12 faces about 200 pixels wide.
      {"24 MP group", 6000, 4000, 4, 3, 62, 72},
  };
  for (const Case &c : cases) {
    const zorv::test::GroupPicture g =
        zorv::test::groupPicture(img.px, img.w, img.h, c.w, c.h, c.cols, c.rows, c.eyeFrom, c.eyeTo, 8);
    DetectedFace *faces = nullptr;
    int count = 0;
    ASSERT_EQ(YNFaceDetector_Align(detector, g.px.data(), g.w, g.h, g.w * 4, 4, 0, &faces, &count), 0) << c.name;
    struct Rect {
      int x, y, width, height;
    };
    std::vector<Rect> rects;
    for (int i = 0; i < count; ++i)
      rects.push_back({faces[i].rectX, faces[i].rectY, faces[i].rectWidth, faces[i].rectHeight});
    const zorv::test::Matches m = zorv::test::matchFaces(g.faces, rects);
    EXPECT_GE(m.found * 10, static_cast<int>(g.faces.size()) * 9)
        << c.name << ": " << m.found << " of " << g.faces.size();
    EXPECT_EQ(m.falseFaces, 0) << c.name;
  }
}

TEST_F(PortraitFace, RollFollowsTheEyeLine) {
  const int upright = faces[0].roll;
  const float uprightCx = faces[0].rectX + faces[0].rectWidth / 2.f,
              uprightCy = faces[0].rectY + faces[0].rectHeight / 2.f;
  // Turn the picture 12 degrees about its centre (nearest neighbour): points to
  // the right of the centre move down, so the roll grows by about 12.
  const double t = 12.0 * 3.14159265358979 / 180.0, c = std::cos(t), s = std::sin(t);
  std::vector<unsigned char> turned(static_cast<size_t>(img.w) * img.h * 4, 0);
  const double cx = img.w / 2.0, cy = img.h / 2.0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const double dx = x - cx, dy = y - cy;
      const int sx = static_cast<int>(std::lround(cx + c * dx + s * dy));
      const int sy = static_cast<int>(std::lround(cy - s * dx + c * dy));
      if (sx < 0 || sy < 0 || sx >= img.w || sy >= img.h) continue;
      std::memcpy(&turned[(static_cast<size_t>(y) * img.w + x) * 4],
                  img.px + (static_cast<size_t>(sy) * img.w + sx) * 4, 4);
    }
  ASSERT_EQ(YNFaceDetector_Align(d.h, turned.data(), img.w, img.h, img.w * 4, 4, 0, &faces, &count), 0);
  // The turned picture may show a false face elsewhere: take the one nearest the portrait's face.
  ASSERT_GE(count, 1);
  int best = 0;
  float bestDist = 1e30f;
  for (int i = 0; i < count; ++i) {
    const float dx = faces[i].rectX + faces[i].rectWidth / 2.f - uprightCx,
                dy = faces[i].rectY + faces[i].rectHeight / 2.f - uprightCy;
    if (dx * dx + dy * dy < bestDist) {
      bestDist = dx * dx + dy * dy;
      best = i;
    }
  }
  EXPECT_NEAR(faces[best].roll - upright, 12, 4);
}

TEST(Detector, ArchiveHoldingThePredictor) {
  // The model archive may carry the predictor itself instead of naming it.
  std::ifstream sp(env("ZORV_SHAPE_PREDICTOR"), std::ios::binary);
  ASSERT_TRUE(sp.good());
  std::ostringstream body;
  body << sp.rdbuf();
  zorv::test::TempDir dir;
  std::ofstream(dir.file("model.tar"), std::ios::binary) << tarOf("shape_predictor_68_face_landmarks.dat", body.str());
  Handle d;
  EXPECT_EQ(YNFaceDetector_LoadModels(d.h, dir.file("model.tar").c_str()), 0);
}

extern "C" void YNFaceDetector_ForgetPicture(void *handle);
extern "C" long long YNFaceDetector_SearchCount(const void *handle);

// The picture last searched is known by its content at any size: a 12 MP
// picture passed again (another buffer, other row padding) is not searched
// again and gets the same faces; one changed pixel or the picture dropped by
// the hook make a new search.
TEST(Detector, PictureOfAnySizeIsSearchedOnce) {
  void *detector = loadedDetector();
  ASSERT_NE(detector, nullptr);
  const Portrait img;
  ASSERT_NE(img.px, nullptr);
  const zorv::test::GroupPicture g = zorv::test::groupPicture(img.px, img.w, img.h, 4000, 3000, 1, 1, 250, 250, 0);
  auto align = [&](const unsigned char *px, int rowBytes, std::vector<DetectedFace> &out) {
    DetectedFace *faces = nullptr;
    int count = 0;
    ASSERT_EQ(YNFaceDetector_Align(detector, px, g.w, g.h, rowBytes, 4, 0, &faces, &count), 0);
    out.assign(faces, faces + count);
  };
  auto same = [](const std::vector<DetectedFace> &a, const std::vector<DetectedFace> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(DetectedFace)) == 0;
  };
  std::vector<DetectedFace> first, again;
  const long long before = YNFaceDetector_SearchCount(detector);
  align(g.px.data(), g.w * 4, first);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(YNFaceDetector_SearchCount(detector), before + 1);

  const int stride = g.w * 4 + 8;
  std::vector<unsigned char> padded(static_cast<size_t>(stride) * g.h, 0x11);
  const size_t rowBytes = static_cast<size_t>(g.w) * 4;
  for (int y = 0; y < g.h; ++y)
    std::memcpy(&padded[static_cast<size_t>(y) * stride], &g.px[static_cast<size_t>(y) * rowBytes], rowBytes);
  align(padded.data(), stride, again);
  EXPECT_TRUE(same(first, again));
  EXPECT_EQ(YNFaceDetector_SearchCount(detector), before + 1);

  padded[static_cast<size_t>(g.h - 1) * stride] ^= 1;  // one blue byte far from the face
  align(padded.data(), stride, again);
  EXPECT_TRUE(same(first, again));
  EXPECT_EQ(YNFaceDetector_SearchCount(detector), before + 2);

  YNFaceDetector_ForgetPicture(detector);
  align(padded.data(), stride, again);
  EXPECT_TRUE(same(first, again));
  EXPECT_EQ(YNFaceDetector_SearchCount(detector), before + 3);
}

// A picture searched again (the editor's preview passes its work copy after
// every change) gets the faces it got before, whatever its row padding; a
// picture of the same size with other pixels is searched anew.
TEST_F(PortraitFace, RepeatedPictureKeepsItsFacesAndAChangedOneIsSearchedAgain) {
  const DetectedFace first = faces[0];
  const int w = img.w, h = img.h, stride = w * 4 + 16;
  std::vector<unsigned char> padded(static_cast<size_t>(stride) * h, 0xAB);
  for (int y = 0; y < h; ++y)
    std::memcpy(&padded[static_cast<size_t>(y) * stride], img.px + static_cast<size_t>(y) * w * 4, w * 4);
  ASSERT_EQ(YNFaceDetector_Align(d.h, padded.data(), w, h, stride, 4, 0, &faces, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::memcmp(&faces[0], &first, sizeof first), 0);

  // The face painted over (same size, same padding): no face is left.
  for (int y = first.rectY; y < first.rectY + first.rectHeight; ++y)
    std::memset(&padded[static_cast<size_t>(y) * stride + static_cast<size_t>(first.rectX) * 4], 0x80,
                static_cast<size_t>(first.rectWidth) * 4);
  ASSERT_EQ(YNFaceDetector_Align(d.h, padded.data(), w, h, stride, 4, 0, &faces, &count), 0);
  EXPECT_EQ(count, 0);

  alignOneFace(d.h, img, faces, count);
  EXPECT_EQ(std::memcmp(&faces[0], &first, sizeof first), 0);
}

// The search keeps its copies of the last picture for the next one: pictures
// of other sizes searched in between must leave each picture's faces as they
// were the first time.
TEST(Detector, PicturesOfOtherSizesInBetweenLeaveTheFacesAsTheyWere) {
  void *detector = loadedDetector();
  ASSERT_NE(detector, nullptr);
  const Portrait img;
  ASSERT_NE(img.px, nullptr);
  const zorv::test::GroupPicture small = zorv::test::groupPicture(img.px, img.w, img.h, 640, 480, 3, 2, 12, 16, 8);
  const zorv::test::GroupPicture large = zorv::test::groupPicture(img.px, img.w, img.h, 720, 400, 2, 1, 14, 18, 3);
  struct Picture {
    const unsigned char *px;
    int w, h;
  };
  const Picture pictures[] = {
      {small.px.data(), small.w, small.h}, {img.px, img.w, img.h}, {large.px.data(), large.w, large.h}};
  auto search = [&](const Picture &p) {
    YNFaceDetector_ForgetPicture(detector);
    DetectedFace *faces = nullptr;
    int count = 0;
    EXPECT_EQ(YNFaceDetector_Align(detector, p.px, p.w, p.h, p.w * 4, 4, 0, &faces, &count), 0);
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char *>(faces),
                                      reinterpret_cast<const unsigned char *>(faces + count));
  };
  std::vector<std::vector<unsigned char>> first;
  for (const Picture &p : pictures) first.push_back(search(p));
  EXPECT_FALSE(first[0].empty());
  EXPECT_FALSE(first[2].empty());
  for (int i : {2, 0, 1}) EXPECT_EQ(search(pictures[i]), first[static_cast<size_t>(i)]) << "picture " << i;
}
