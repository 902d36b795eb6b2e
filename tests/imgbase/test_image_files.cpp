/*
 * Saves small synthetic pictures through f_QJ_ImgBase_ImageSave into a temporary folder, loads
 * them back and compares the bytes, status codes and files left behind. Pixels travel as tightly
 * packed B, G, R, A rows, and a loaded block belongs to the caller, who frees it with std::free.
 * Later tests make a save fail or die midway, in a child process so that the lowered file-size
 * limit stays out of the test program. Those tests pin down that the old target survives and that
 * an abandoned temporary goes once it is old enough and unlocked.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A 5 x 3 image with distinct colours and alphas in every pixel.
zorv::test::Bgra pattern() {
  // The factors keep each channel within a byte, so no cast wraps: the last pixel (4, 2) gets B
  // 200, G 207, R 133, A 206. Alpha runs from 40 to 206, so a loader that fills in 255 is noticed.
  zorv::test::Bgra img(5, 3);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 100 + 7),
              static_cast<uint8_t>(255 - x * 30 - y), static_cast<uint8_t>(40 + x * 40 + y * 3));
  return img;
}

// Random bytes: pixels that compress badly.
zorv::test::Bgra noise(int w, int h, uint32_t seed) {
  zorv::test::Bgra img(w, h);
  for (uint8_t &v : img.px) {
    // A linear congruential step that wraps modulo 2^32. The top byte is taken because the low
    // bits of such a generator repeat after short periods. The same seed gives the same picture on
    // each run.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return img;
}

// Owns the block the loader returns and frees it at scope end, also when an ASSERT leaves the test
// early. Pass it by reference: a copy would free the same block twice.
struct Loaded {
  unsigned char *px = nullptr;
  int w = -1, h = -1, c = -1;
  ~Loaded() { std::free(px); }
};

void load(const std::string &path, Loaded &out) {
  // The loader takes a non-const char pointer, hence the local mutable copy of the path.
  std::string p = path;
  // The old pointer is overwritten without being freed, so a Loaded may be reused only while px is
  // null or after its block has been freed by hand.
  out.px = f_QJ_ImgBase_ImageLoad(p.data(), &out.w, &out.h, &out.c);
}

}  // namespace

TEST(ImageFiles, LosslessRoundTripsKeepEveryByte) {
  zorv::test::TempDir dir;
  const zorv::test::Bgra img = pattern();
  // The mixed-case names show that the extension is matched without regard to case.
  for (const char *name : {"a.png", "b.tga", "c.PNG", "d.TgA"}) {
    const std::string path = dir.file(name);
    ASSERT_EQ(f_QJ_ImgBase_ImageSave(path.c_str(), img.w, img.h, img.data()), 0) << name;
    Loaded l;
    load(path, l);
    ASSERT_NE(l.px, nullptr) << name;
    EXPECT_EQ(l.w, 5);
    EXPECT_EQ(l.h, 3);
    EXPECT_EQ(l.c, 4);
    // 5 x 3 pixels of four bytes make 60 bytes compared, with no padding between rows.
    EXPECT_EQ(0, std::memcmp(l.px, img.data(), img.px.size())) << name;
  }
}

TEST(ImageFiles, BmpDropsAlphaAndKeepsColour) {
  zorv::test::TempDir dir;
  const zorv::test::Bgra img = pattern();
  const std::string path = dir.file("x.Bmp");
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(path.c_str(), img.w, img.h, img.data()), 0);
  const auto bytes = zorv::test::readFile(path);
  // Byte 28 is read next, so a shorter file has to stop the test here.
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(bytes[28], 24);  // 24 bits per pixel
  Loaded l;
  load(path, l);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(l.c, 3);
  // BMP stores three channels here, yet the loaded block still has four bytes per pixel. The
  // fourth must be 255, whatever alpha was passed to the save.
  for (size_t i = 0; i < img.px.size(); ++i) EXPECT_EQ(l.px[i], i % 4 == 3 ? 255 : img.px[i]) << i;
}

TEST(ImageFiles, JpegQualityFollowsExtension) {
  zorv::test::TempDir dir;
  zorv::test::Bgra img(64, 64);
  // A smooth gradient whose channels peak at 63 * 4 = 252 and (63 + 63) * 2 = 252. A wrap past 255
  // would create hard edges, which JPEG reproduces poorly, and would upset the error limit below.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      img.set(x, y, static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>((x + y) * 2), 7);
  const std::string q95 = dir.file("a.JPG"), q100 = dir.file("b.Jpeg");
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(q95.c_str(), 64, 64, img.data()), 0);
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(q100.c_str(), 64, 64, img.data()), 0);
  // Quality 100 keeps more detail, so it makes the larger file.
  EXPECT_GT(std::filesystem::file_size(q100), std::filesystem::file_size(q95));
  for (const std::string &p : {q95, q100}) {
    // A baseline frame (SOF0) of three components, none subsampled.
    const auto bytes = zorv::test::readFile(p);
    // Zero can stand for "not found" because the scan starts at 2, just behind the two-byte
    // start-of-image marker.
    size_t sof = 0;
    for (size_t i = 2; i + 1 < bytes.size() && sof == 0; ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u) << p;
    // The furthest byte read below is sof + 11 + 3 * 2 = sof + 17, which this bound covers.
    ASSERT_LT(sof + 18, bytes.size());
    // Counted from the marker, the frame header holds length, precision, height and width in bytes
    // 2 to 8, then the component count at 9.
    EXPECT_EQ(bytes[sof + 9], 3);
    // Each component takes three bytes from offset 10: id, sampling factors, table number. 0x11
    // means a horizontal and a vertical factor of 1, so chroma keeps full resolution.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(bytes[sof + 11 + 3 * c], 0x11) << p << " component " << c;
  }
  for (const std::string &p : {q95, q100}) {
    Loaded l;
    load(p, l);
    ASSERT_NE(l.px, nullptr);
    EXPECT_EQ(l.c, 3);
    // JPEG is lossy, so the largest difference of any colour byte is measured instead of equality.
    // Alpha is left out of it and has to be exactly 255.
    int worst = 0;
    for (size_t i = 0; i < img.px.size(); ++i) {
      if (i % 4 == 3) {
        EXPECT_EQ(l.px[i], 255);
        continue;
      }
      worst = std::max(worst, std::abs(int(l.px[i]) - int(img.px[i])));
    }
    EXPECT_LE(worst, 12) << p;
  }
}

TEST(ImageFiles, SaveLeavesCallerBufferUntouched) {
  zorv::test::TempDir dir;
  // The const picture stays as the reference while the save works on the mutable copy.
  const zorv::test::Bgra img = pattern();
  zorv::test::Bgra copy = img;
  for (const char *name : {"a.png", "a.bmp", "a.jpg", "a.tga"})
    ASSERT_EQ(f_QJ_ImgBase_ImageSave(dir.file(name).c_str(), img.w, img.h, copy.data()), 0);
  EXPECT_EQ(copy.px, img.px);
}

TEST(ImageFiles, UnknownExtensionsAreRefused) {
  zorv::test::TempDir dir;
  const zorv::test::Bgra img = pattern();
  // The folder has to exist, so that the refusal of v1.2/noext comes from its extension. Its one
  // dot belongs to the folder name and must not be taken as the start of an extension.
  std::filesystem::create_directory(dir.path() / "v1.2");
  const std::string cases[] = {dir.file("a.webp"), dir.file("a.tiff"), dir.file("a."), dir.file("v1.2/noext"), "noext"};
  for (const std::string &p : cases) {
    // GoogleTest allows one stdout capture at a time, so each round opens its own and closes it by
    // fetching the text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), img.w, img.h, img.data()), ERR_INVALID_PARAM) << p;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QJ_ImgBase_ImageSave ERROR! The imgOutputPath is wrong!\n");
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  }
}

TEST(ImageFiles, BadArgumentsAreRefused) {
  zorv::test::TempDir dir;
  const zorv::test::Bgra img = pattern();
  const std::string p = dir.file("a.png");
  EXPECT_EQ(f_QJ_ImgBase_ImageSave(nullptr, 5, 3, img.data()), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 5, 3, nullptr), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 0, 3, img.data()), ERR_INVALID_PARAM);
  EXPECT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 5, -1, img.data()), ERR_INVALID_PARAM);
  // 2^30 x 2^30 pixels of four bytes are 2^62 bytes, and the pixel count wraps to 0 in 32-bit
  // arithmetic. The size must be refused before a pixel is read, as the buffer holds just 15 of
  // them.
  EXPECT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 1 << 30, 1 << 30, img.data()), ERR_INVALID_PARAM);
  EXPECT_FALSE(std::filesystem::exists(p));
}

// Counts the direct children of a folder, hidden names included, without descending. A temporary
// left by a save therefore shows up in the count.
size_t entriesIn(const std::filesystem::path &dir) {
  size_t entries = 0;
  for (auto &e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  return entries;
}

TEST(ImageFiles, UnwritablePathFailsAndLeavesNothing) {
  const zorv::test::Bgra img = pattern();
  for (const char *ext : {".png", ".jpg", ".jpeg"}) {
    // A fresh folder for each extension, so the final count of 1 stands for the folder named taken
    // and nothing else.
    zorv::test::TempDir dir;
    // A folder that does not exist.
    EXPECT_NE(f_QJ_ImgBase_ImageSave(dir.file(std::string("missing/a") + ext).c_str(), 5, 3, img.data()), 0);
    // A target that is itself a folder: the old content stays, no temporary is left.
    const std::string taken = std::string("taken") + ext;
    std::filesystem::create_directory(dir.path() / taken);
    EXPECT_NE(f_QJ_ImgBase_ImageSave(dir.file(taken).c_str(), 5, 3, img.data()), 0) << ext;
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / taken));
    EXPECT_EQ(entriesIn(dir.path()), 1u) << ext;
  }
}

TEST(ImageFiles, JpegWriteFailureMidwayLeavesNoFile) {
  // A child process whose files may not grow past 4 KB saves a noisy picture
  // that encodes far larger, so a write fails in the middle of the encoding.
  zorv::test::TempDir dir;
  // The raw pixels take 256 * 256 * 4 = 262144 bytes, and noise leaves the encoder little to save.
  const zorv::test::Bgra img = noise(256, 256, 1);
  for (const char *name : {"big.jpg", "big.jpeg"}) {
    const std::string p = dir.file(name);
    const auto saveWithSmallFileLimit = [&] {
      // By default SIGXFSZ would end the process at the limit. Ignored, it lets the write return
      // an error, so the save's own failure path runs.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      // Lowering the hard limit as well cannot be undone by an ordinary process, which is one
      // reason this runs in a child.
      limit.rlim_cur = limit.rlim_max = 4096;
      setrlimit(RLIMIT_FSIZE, &limit);
      const int rc = f_QJ_ImgBase_ImageSave(p.c_str(), img.w, img.h, img.data());
      // The result reaches the parent as an exit code: 3 when the save reported failure and no
      // target exists, 4 otherwise. _Exit skips the exit handlers the child inherited from the
      // test program.
      std::_Exit(rc != 0 && !std::filesystem::exists(p) ? 3 : 4);
    };
    EXPECT_EXIT(saveWithSmallFileLimit(), testing::ExitedWithCode(3), "") << name;
    // The parent looks at the whole folder, so a leftover temporary fails the test too, not just a
    // partial target.
    EXPECT_EQ(entriesIn(dir.path()), 0u) << name;
  }
}

TEST(ImageFiles, OverwriteReplacesWholeFile) {
  zorv::test::TempDir dir;
  const std::string p = dir.file("a.png");
  zorv::test::Bgra big(40, 40);
  big.fill(1, 2, 3, 4);
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 40, 40, big.data()), 0);
  const zorv::test::Bgra small = pattern();
  // Same path as the 40 x 40 picture: the width of 5 and the equal bytes below show that nothing
  // of the first picture is read back.
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), small.w, small.h, small.data()), 0);
  Loaded l;
  load(p, l);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(l.w, 5);
  EXPECT_EQ(0, std::memcmp(l.px, small.data(), small.px.size()));
}

TEST(ImageFiles, Utf8Paths) {
  zorv::test::TempDir dir;
  const zorv::test::Bgra img = pattern();
  // The path is passed as UTF-8 bytes, here with Chinese characters, a blank and an accented
  // letter.
  const std::string p = dir.file("人像 é.png");
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), img.w, img.h, img.data()), 0);
  Loaded l;
  load(p, l);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(0, std::memcmp(l.px, img.data(), img.px.size()));
}

TEST(ImageFiles, LoadFailuresGiveNull) {
  zorv::test::TempDir dir;
  Loaded l;
  // Called directly, because the load helper takes a std::string, which cannot be built from a
  // null pointer.
  l.px = f_QJ_ImgBase_ImageLoad(nullptr, &l.w, &l.h, &l.c);
  EXPECT_EQ(l.px, nullptr);
  // Reusing l leaks nothing as long as each earlier load gave null, which the check before it
  // confirms.
  load(dir.file("missing.png"), l);
  EXPECT_EQ(l.px, nullptr);
  zorv::test::writeFile(dir.file("junk.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  load(dir.file("junk.png"), l);
  EXPECT_EQ(l.px, nullptr);
  // On Linux a folder can be opened for reading and fails only at the first read, so this takes
  // another route than a missing file.
  load(dir.path().string(), l);  // a folder
  EXPECT_EQ(l.px, nullptr);
}

TEST(ImageFiles, TruncatedFilesNeverCrash) {
  zorv::test::TempDir dir;
  zorv::test::Bgra img(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) img.set(x, y, uint8_t(x * 8), uint8_t(y * 8), uint8_t(x ^ y), 200);
  for (const char *name : {"t.png", "t.jpg", "t.bmp", "t.tga"}) {
    const std::string p = dir.file(name);
    ASSERT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 32, 32, img.data()), 0);
    const auto bytes = zorv::test::readFile(p);
    // The cuts fall inside the signature or header, in the middle of the data and one byte before
    // the end.
    for (size_t cut : {size_t(1), size_t(10), bytes.size() / 3, bytes.size() - 1}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
      // The extension stays the same, and each cut overwrites the file of the one before.
      const std::string tp = dir.file(std::string("cut_") + name);
      zorv::test::writeFile(tp, part);
      Loaded l;
      load(tp, l);  // NULL or a decoded image: either way no crash and no bad read
      if (l.px) {
        // When a cut file still decodes, its size comes from the intact header and has to be the
        // full one.
        EXPECT_EQ(l.w, 32);
        EXPECT_EQ(l.h, 32);
      }
    }
  }
}

TEST(ImageFiles, OversizedHeaderIsRefusedBeforeDecoding) {
  // A BMP header claiming 20000 x 20000 pixels (400 megapixels) with no pixel data.
  std::vector<uint8_t> bmp(54, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Little-endian, lowest byte first: 20000 is 0x4E20 and is stored as 0x20, 0x4E, 0, 0.
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // File size and pixel offset are both 54, the 14-byte file header plus the 40-byte info header,
  // so the pixel data would start right at the end of the file.
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 20000);
  put32(22, 20000);
  bmp[26] = 1;
  bmp[28] = 24;
  zorv::test::TempDir dir;
  zorv::test::writeFile(dir.file("huge.bmp"), bmp);
  testing::internal::CaptureStdout();
  Loaded l;
  load(dir.file("huge.bmp"), l);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(l.px, nullptr);
  // The message proves that the claimed size caused the refusal, since the absent pixel data alone
  // would also give null.
  EXPECT_NE(out.find("larger than"), std::string::npos);
  int w, h, c;
  // The in-memory loader has to apply the same limit.
  EXPECT_EQ(QJImgBase_ImageLoadFromMemory(bmp.data(), bmp.size(), &w, &h, &c), nullptr);
}

TEST(ImageFiles, GreyAndPalettePngs) {
  // Minimal PNGs: a 1 x 1 grey image of value 77 and a 2 x 1 palette image
  // whose entries are RGB (10, 20, 30) and (200, 100, 50).
  // clang-format off
  const std::vector<uint8_t> grey = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3a, 0x7e, 0x9b,
      0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf0, 0x05, 0x00, 0x00,
      0x4f, 0x00, 0x4e, 0x69, 0x8b, 0x01, 0x6c, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
      0x42, 0x60, 0x82};
  // clang-format on
  // clang-format off
  const std::vector<uint8_t> palette = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xc3, 0xfc, 0x8f,
      0xb8, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0x0a, 0x14, 0x1e, 0xc8, 0x64, 0x32, 0x77,
      0xa0, 0xb3, 0x9c, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60,
      0x04, 0x00, 0x00, 0x04, 0x00, 0x02, 0xbf, 0x7a, 0x3f, 0x4a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
      0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // clang-format on
  zorv::test::TempDir dir;
  zorv::test::writeFile(dir.file("grey.png"), grey);
  zorv::test::writeFile(dir.file("pal.png"), palette);
  Loaded g;
  load(dir.file("grey.png"), g);
  ASSERT_NE(g.px, nullptr);
  EXPECT_EQ(g.w, 1);
  EXPECT_EQ(g.c, 1);
  // The count reported is that of the file, 1 for grey, while the block still has four bytes per
  // pixel: grey is repeated into B, G and R, and alpha becomes 255.
  EXPECT_EQ(std::vector<uint8_t>(g.px, g.px + 4), (std::vector<uint8_t>{77, 77, 77, 255}));
  Loaded p;
  load(dir.file("pal.png"), p);
  ASSERT_NE(p.px, nullptr);
  EXPECT_EQ(p.w, 2);
  // Palette entry (10, 20, 30) comes back as 30, 20, 10. The bytes on disk are fixed here, so this
  // pins the loader's channel order without relying on the save.
  EXPECT_EQ(std::vector<uint8_t>(p.px, p.px + 8), (std::vector<uint8_t>{30, 20, 10, 255, 50, 100, 200, 255}));
}

TEST(ImageFiles, RgbaPixelBecomesBgra) {
  // R 10, G 20, B 30, A 40 goes to disk as RGBA and comes back as B, G, R, A.
  zorv::test::TempDir dir;
  zorv::test::Bgra img(1, 1);
  img.set(0, 0, 30, 20, 10, 40);
  const std::string p = dir.file("one.png");
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), 1, 1, img.data()), 0);
  Loaded l;
  load(p, l);
  ASSERT_NE(l.px, nullptr);
  // Four different values, so any swap of two channels on the way out and back shows.
  EXPECT_EQ(l.px[0], 30);
  EXPECT_EQ(l.px[1], 20);
  EXPECT_EQ(l.px[2], 10);
  EXPECT_EQ(l.px[3], 40);
}

namespace {

// A P6 file of 2 x 1 pixels with the given maxval and samples (one byte each
// below 256, two bytes big-endian above).
std::vector<uint8_t> ppm(int maxval, const std::vector<int> &samples) {
  // A single line break ends the header and the samples follow at once. Two pixels need six
  // samples: with maxval 255 the file has 11 + 6 = 17 bytes, with 65535 it has 13 + 12 = 25.
  const std::string head = "P6 2 1 " + std::to_string(maxval) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (int v : samples) {
    if (maxval > 255) out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 255));
  }
  return out;
}

TEST(ImageFiles, SixteenBitPnmIsRefused) {
  // The codec decodes such files wrongly and reads past its own block when it
  // widens them to four channels; 8-bit PNM keeps loading.
  zorv::test::TempDir dir;
  Loaded l;
  const std::string eight = dir.file("eight.ppm"), wide = dir.file("wide.ppm");
  zorv::test::writeFile(eight, ppm(255, {10, 20, 30, 40, 50, 60}));
  zorv::test::writeFile(wide, ppm(65535, {0x1100, 0x2200, 0x3300, 0x4400, 0x5500, 0x6600}));
  load(eight, l);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(std::vector<int>(l.px, l.px + 8), (std::vector<int>{30, 20, 10, 255, 60, 50, 40, 255}));
  // l is used again, and load would overwrite the pointer and lose this block. The next load
  // replaces the freed pointer, so the destructor does not free it twice.
  std::free(l.px);
  load(wide, l);
  EXPECT_EQ(l.px, nullptr);
  const auto bytes = zorv::test::readFile(wide);
  int w = 0, h = 0, c = 0;
  EXPECT_EQ(QJImgBase_ImageLoadFromMemory(bytes.data(), bytes.size(), &w, &h, &c), nullptr);
}

}  // namespace

namespace {

// The entries of a folder whose names have the temporary-file pattern.
std::vector<std::string> temporariesIn(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // The prefix has 7 characters, then come 6 free ones and the 4 of ".tmp", 17 in all. The
    // length is tested before substr(13), which would throw on a name shorter than 13.
    if (n.rfind(".halvo-", 0) == 0 && n.size() == 17 && n.substr(13) == ".tmp") names.push_back(n);
  }
  return names;
}

void age(const std::filesystem::path &file, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  // Both access and modification time move back. AT_SYMLINK_NOFOLLOW ages a link itself instead of
  // the file it points to.
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

}  // namespace

TEST(ImageFiles, NamesUpToTheFileSystemLimitSave) {
  // 250 and 255 bytes (the limit of a name): about 80 Chinese characters.
  zorv::test::TempDir dir;
  const zorv::test::Bgra img = pattern();
  std::string chinese;
  // Each character takes three bytes in UTF-8, so 82 of them make 246. The suffixes bring the
  // names to 250, 253 and 255 bytes.
  for (int i = 0; i < 82; ++i) chinese += "人";
  for (const std::string &name : {chinese + ".png", chinese + "ab.jpeg", chinese + "abcde.png"}) {
    ASSERT_LE(name.size(), 255u);
    const std::string p = dir.file(name);
    // The temporary's name has a fixed 17 bytes. One built by extending the target's name would
    // pass the 255-byte limit and make these saves fail.
    ASSERT_EQ(f_QJ_ImgBase_ImageSave(p.c_str(), img.w, img.h, img.data()), 0) << name.size();
    Loaded l;
    load(p, l);
    ASSERT_NE(l.px, nullptr) << name.size();
    EXPECT_EQ(l.w, img.w);
  }
  EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

TEST(ImageFiles, KilledSaveLeavesTheOldFileAndItsTemporaryGoesLater) {
  // A child whose files may not grow past 64 KB kills itself with SIGKILL the
  // moment a write would cross that size: killed in the middle of the save.
  const zorv::test::Bgra old = pattern(), big = noise(300, 300, 7);
  // The two ways the temporary goes: the program's start (which asks for its
  // own folder) and the next save into the folder.
  for (const bool bySave : {false, true}) {
    for (const char *name : {"photo.png", "photo.jpg"}) {
      zorv::test::TempDir dir;
      const std::string target = dir.file(name);
      ASSERT_EQ(f_QJ_ImgBase_ImageSave(target.c_str(), old.w, old.h, old.data()), 0);
      const auto before = zorv::test::readFile(target);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // SIGKILL cannot be caught, so no cleanup code of the save gets to run and its temporary
        // stays behind.
        std::signal(SIGXFSZ, [](int) { raise(SIGKILL); });
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        f_QJ_ImgBase_ImageSave(target.c_str(), big.w, big.h, big.data());
        std::_Exit(0);  // not reached: the save is larger than the limit
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // Ensures the child really died in the middle. A save that finished would end with exit code
      // 0 and make the checks below meaningless.
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << name;
      EXPECT_EQ(zorv::test::readFile(target), before) << name;
      const auto left = temporariesIn(dir.path());
      ASSERT_EQ(left.size(), 1u) << name;
      // Just written: it could still belong to a live save elsewhere.
      EXPECT_EQ(f_QJ_ImgBase_RemoveStaleTemporaries(dir.path().c_str()), 0);
      // Two minutes back is old enough for removal by either route.
      age(dir.path() / left[0], 120);
      if (bySave)
        ASSERT_EQ(f_QJ_ImgBase_ImageSave(dir.file("next.png").c_str(), old.w, old.h, old.data()), 0);
      else
        EXPECT_EQ(f_QJ_ImgBase_RemoveStaleTemporaries(dir.path().c_str()), 1);
      EXPECT_TRUE(temporariesIn(dir.path()).empty()) << name << " " << bySave;
      EXPECT_EQ(zorv::test::readFile(target), before) << name;
    }
  }
}

TEST(ImageFiles, OnlyStaleTemporariesOfThePatternAreRemoved) {
  zorv::test::TempDir dir;
  const auto make = [&](const std::string &name) {
    zorv::test::writeFile(dir.file(name), {1, 2, 3});
    return dir.path() / name;
  };
  const auto stale = make(".halvo-Ab3xY9.tmp");
  std::vector<std::filesystem::path> kept = {
      make(".halvo-fresh0.tmp"),   // written just now
      make(".halvo-Ab3xY.tmp"),    // five characters
      make(".halvo-Ab3-Y9.tmp"),   // not a letter or digit
      make("x.halvo-Ab3xY9.tmp"),  // another name around the pattern
      make(".halvo-Ab3xY9.tmp~"),
      make("photo.jpg.~123-0.tmp"),  // someone else's temporary
  };
  const auto locked = make(".halvo-LOCKED.tmp");
  // The name fits the pattern, but it is a folder, and the sweep has to leave it.
  std::filesystem::create_directory(dir.path() / ".halvo-FOLDER.tmp");
  kept.push_back(dir.path() / ".halvo-FOLDER.tmp");
  std::filesystem::create_symlink(kept[1], dir.path() / ".halvo-LINK00.tmp");
  kept.push_back(dir.path() / ".halvo-LINK00.tmp");
  kept.push_back(locked);
  // Each kept entry but the fresh one is made an hour old, so age cannot be what saves it: its
  // name, its type or its lock must be.
  for (const auto &p : kept)
    if (p.filename() != ".halvo-fresh0.tmp") age(p, 3600);
  age(stale, 3600);
  // A save in progress holds its temporary locked, whatever its age.
  const int holder = open(locked.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file description, so it also blocks a second open of the same file
  // within this process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(f_QJ_ImgBase_RemoveStaleTemporaries(dir.path().c_str()), 1);
  // Closing releases the lock, so it has to wait until the sweep is over.
  close(holder);
  EXPECT_FALSE(std::filesystem::exists(stale));
  // symlink_status looks at the link itself, where a plain exists would follow it to its target.
  for (const auto &p : kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(p))) << p;
  EXPECT_EQ(f_QJ_ImgBase_RemoveStaleTemporaries(nullptr), ERR_INVALID_PARAM);
  // A folder that is missing counts as nothing removed, while a null path is an error.
  EXPECT_EQ(f_QJ_ImgBase_RemoveStaleTemporaries(dir.file("missing").c_str()), 0);
}
