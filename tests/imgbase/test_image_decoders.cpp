// Decoding image files: JPEG through libjpeg-turbo, PNG through libpng, the
// other formats through stb behind the truncation rule, regular files only.
#include <gtest/gtest.h>

#include "test_util.h"
#include "files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORV_TEST_ASAN 1
#endif
#ifdef ZORV_TEST_ASAN
// The sanitizer runtime calls these on every allocation (declared here: GCC
// ships the runtime without the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Loaded {
  unsigned char *px = nullptr;
  int w = -1, h = -1, c = -1;
  Loaded() = default;
  explicit Loaded(const Bytes &b) { px = QJImgBase_ImageLoadFromMemory(b.data(), b.size(), &w, &h, &c); }
  Loaded(const Loaded &) = delete;
  ~Loaded() { std::free(px); }
  std::vector<int> pixel(int i) const { return {px[4 * i], px[4 * i + 1], px[4 * i + 2], px[4 * i + 3]}; }
};

void append(Bytes &b, const std::string &text) { b.insert(b.end(), text.begin(), text.end()); }
void le16(Bytes &b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void le32(Bytes &b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
void be16(Bytes &b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void be32(Bytes &b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xFFFF);
}

// ---- JPEG ---------------------------------------------------------------------

// A JPEG from libjpeg (quality 100) with the given input layout: 1 = grey,
// 3 = RGB, 4 = CMYK (stored as Adobe writes it, inverted). The colour is flat,
// or with texture added a pattern that needs many bits.
Bytes encodeJpeg(int width, int height, int components, const std::vector<uint8_t> &colour, bool progressive = false,
                 bool texture = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const unsigned y = cinfo.next_scanline;
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(colour[i % components] + (texture ? (i * 13 + y * 7) % 61 : 0));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

size_t findMarker(const Bytes &b, uint8_t marker) {
  for (size_t i = 2; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == marker) return i;
  return 0;
}

TEST(ImageDecoders, JpegHuffmanCountsPastTheTableAreRefused) {
  // The first Huffman table declares 255 codes of every length (4080 in all,
  // where a table holds 256); the old decoder wrote them past its arrays.
  Bytes jpeg = encodeJpeg(16, 16, 3, {200, 100, 50});
  const size_t dht = findMarker(jpeg, 0xC4);
  ASSERT_NE(dht, 0u);
  for (int i = 0; i < 16; ++i) jpeg[dht + 5 + i] = 0xFF;
  Loaded l(jpeg);
  EXPECT_EQ(l.px, nullptr);
}

TEST(ImageDecoders, CutJpegIsRefused) {
  // The data ends before the end marker: refused, as the earlier decoder
  // did, rather than padded with grey (the program relies on it).
  for (bool progressive : {false, true}) {
    const Bytes whole = encodeJpeg(64, 48, 3, {10, 120, 140}, progressive, true);
    Loaded full(whole);
    ASSERT_NE(full.px, nullptr);
    EXPECT_EQ(full.c, 3);
    for (size_t cut : {whole.size() / 2, size_t{40}, size_t{2}}) {
      Loaded part(Bytes(whole.begin(), whole.end() - static_cast<long>(cut)));
      EXPECT_EQ(part.px, nullptr) << progressive << " " << cut;
    }
  }
}

TEST(ImageDecoders, GreyAndCmykJpegs) {
  struct Case {
    int components;
    std::vector<uint8_t> colour;
    int channels;
    std::vector<int> bgra;
  } cases[] = {
      {1, {77}, 1, {77, 77, 77, 255}},
      {3, {10, 120, 240}, 3, {240, 120, 10, 255}},
      // Inverted inks times inverted black: R = 200 * 128 / 255, ...
      {4, {200, 100, 50, 128}, 3, {25, 50, 100, 255}},
  };
  for (const Case &c : cases) {
    Loaded l(encodeJpeg(16, 8, c.components, c.colour));
    ASSERT_NE(l.px, nullptr) << c.components;
    EXPECT_EQ(l.w, 16);
    EXPECT_EQ(l.h, 8);
    EXPECT_EQ(l.c, c.channels);
    for (int i : {0, 16 * 8 - 1}) {
      const std::vector<int> got = l.pixel(i);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.bgra[k], 1) << c.components << " byte " << k;
    }
  }
}

// ---- PNG ----------------------------------------------------------------------

// The bytes libpng writes while body sets up and writes an image.
Bytes pngBytes(const std::function<void(png_structp, png_infop)> &body) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto *o = static_cast<Bytes *>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  body(png, info);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A 2 x 2 PNG from libpng: samples given per pixel in the file's channel
// order, 8 or 16 bits, optionally interlaced and with a tRNS colour or table.
Bytes encodePng(int colourType, int depth, const std::vector<unsigned> &samples, bool interlace,
                const std::vector<png_color> &palette = {}, const std::vector<uint8_t> &alphas = {},
                const png_color_16 *transparent = nullptr) {
  return pngBytes([&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, 2, 2, depth, colourType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!alphas.empty() || transparent)
      png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(), static_cast<int>(alphas.size()),
                   const_cast<png_color_16 *>(transparent));
    png_write_info(png, info);
    const int passes = interlace ? png_set_interlace_handling(png) : 1;
    const size_t perRow = samples.size() / 2, bytes = depth == 16 ? 2 : 1;
    std::vector<uint8_t> rows[2];
    for (int y = 0; y < 2; ++y)
      for (size_t i = 0; i < perRow; ++i) {
        const unsigned v = samples[y * perRow + i];
        if (bytes == 2) rows[y].push_back(static_cast<uint8_t>(v >> 8));
        rows[y].push_back(static_cast<uint8_t>(v));
      }
    // Interlaced images are written whole once per pass.
    for (int pass = 0; pass < passes; ++pass)
      for (auto &row : rows) png_write_row(png, row.data());
  });
}

TEST(ImageDecoders, PngAtTheDeflateLimitLoads) {
  // One colour throughout packs about 1000 : 1, near what deflate can reach
  // at all; the image-data check must let such a file through.
  const int width = 4000, height = 1000;
  const Bytes file = pngBytes([&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    const std::vector<uint8_t> row(width * 4, 0);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  });
  ASSERT_GT(size_t{width} * height * 4 / file.size(), 900u);
  Loaded l(file);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(l.w, width);
  EXPECT_EQ(l.pixel(width * height - 1), (std::vector<int>{0, 0, 0, 0}));
}

TEST(ImageDecoders, PngLayoutsBecomeBgra) {
  const png_color_16 key{0, 0x1234, 0x5678, 0x9ABC, 0};
  const png_color_16 greyKey{0, 0, 0, 0, 0x0A00};
  struct Case {
    const char *name;
    Bytes file;
    int channels;
    std::vector<int> first, last;
  } cases[] = {
      {"grey alpha",
       encodePng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {5, 6, 7, 8, 9, 10, 11, 12}, false),
       2,
       {5, 5, 5, 6},
       {11, 11, 11, 12}},
      {"rgb 16-bit with a transparent colour",
       encodePng(PNG_COLOR_TYPE_RGB, 16,
                 {0x1234, 0x5678, 0x9ABC, 0x1111, 0x2222, 0x3333, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF}, false, {}, {},
                 &key),
       4,
       {0x9A, 0x56, 0x12, 0},
       {0xFF, 0xFF, 0xFF, 255}},
      {"grey 16-bit with a transparent grey",
       encodePng(PNG_COLOR_TYPE_GRAY, 16, {0x0A00, 0x0B00, 0x0C00, 0xFF00}, false, {}, {}, &greyKey),
       2,
       {10, 10, 10, 0},
       {255, 255, 255, 255}},
      {"palette with alphas",
       encodePng(PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 1, 0}, false, {{10, 20, 30}, {200, 100, 50}}, {40}),
       4,
       {30, 20, 10, 40},
       {30, 20, 10, 40}},
      {"rgba interlaced",
       encodePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true),
       4,
       {3, 2, 1, 4},
       {15, 14, 13, 16}},
  };
  for (const Case &c : cases) {
    Loaded l(c.file);
    ASSERT_NE(l.px, nullptr) << c.name;
    EXPECT_EQ(l.w, 2);
    EXPECT_EQ(l.c, c.channels) << c.name;
    EXPECT_EQ(l.pixel(0), c.first) << c.name;
    EXPECT_EQ(l.pixel(3), c.last) << c.name;
  }
}

TEST(ImageDecoders, PngSidesBeyondAMillionLoad) {
  // libpng refuses sides above a million by default; the earlier decoder
  // took up to 2^24, and the pixel limit bounds the size.
  constexpr png_uint_32 kWidth = 1100000;
  const Bytes file = pngBytes([](png_structp png, png_infop info) {
    png_set_user_limits(png, kWidth, 1);
    png_set_IHDR(png, info, kWidth, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(kWidth, 90);
    png_write_row(png, row.data());
  });
  Loaded l(file);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(l.w, static_cast<int>(kWidth));
  EXPECT_EQ(l.pixel(kWidth - 1), (std::vector<int>{90, 90, 90, 255}));
}

TEST(ImageDecoders, CutPngIsRefused) {
  zorv::test::Bgra img(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.set(x, y, uint8_t(x * 6), uint8_t(y * 8), uint8_t(x ^ y), uint8_t(x + y));
  zorv::test::TempDir dir;
  ASSERT_EQ(f_QJ_ImgBase_ImageSave(dir.file("a.png").c_str(), 40, 30, img.data()), 0);
  const Bytes whole = zorv::test::readFile(dir.file("a.png"));
  Loaded full(whole);
  ASSERT_NE(full.px, nullptr);
  EXPECT_EQ(0, std::memcmp(full.px, img.data(), img.px.size()));
  // Cut inside the image data, or only its end chunk (the last 12 bytes)
  // missing: refused, as the earlier decoder did.
  for (long cut : {30, 12}) {
    Loaded part(Bytes(whole.begin(), whole.end() - cut));
    EXPECT_EQ(part.px, nullptr) << cut;
  }
}

// ---- the other formats: files the size they claim -----------------------------

Bytes pnm(const std::string &head, size_t dataBytes) {
  Bytes b;
  append(b, head);
  for (size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(i * 37 + 1));
  return b;
}

// TGA: colour map type, image type, bits per pixel; data appended by the caller.
Bytes tgaHeader(int indexed, int type, int width, int height, int bits, int paletteEntries = 0, int paletteBits = 0) {
  Bytes b = {0, static_cast<uint8_t>(indexed), static_cast<uint8_t>(type)};
  le16(b, 0);
  le16(b, static_cast<unsigned>(paletteEntries));
  b.push_back(static_cast<uint8_t>(paletteBits));
  le32(b, 0);  // origin
  le16(b, static_cast<unsigned>(width));
  le16(b, static_cast<unsigned>(height));
  b.push_back(static_cast<uint8_t>(bits));
  b.push_back(0x20);  // rows top down
  return b;
}

Bytes bmp(int width, int height, int bits, size_t dataBytes, int paletteEntries = 0) {
  const uint32_t offset = 54 + 4 * static_cast<uint32_t>(paletteEntries);
  Bytes b = {'B', 'M'};
  le32(b, offset + static_cast<uint32_t>(dataBytes));
  le32(b, 0);
  le32(b, offset);
  le32(b, 40);
  le32(b, static_cast<uint32_t>(width));
  le32(b, static_cast<uint32_t>(height));
  le16(b, 1);
  le16(b, static_cast<unsigned>(bits));
  for (int i = 0; i < 6; ++i) le32(b, 0);
  for (int i = 0; i < paletteEntries; ++i) le32(b, 0x00102030u * static_cast<uint32_t>(i + 1));
  for (size_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<uint8_t>(paletteEntries ? i % paletteEntries : i * 7));
  return b;
}

Bytes psd(int width, int height, int channels, int compression, unsigned depth = 8) {
  Bytes b;
  append(b, "8BPS");
  be16(b, 1);
  b.insert(b.end(), 6, 0);
  be16(b, static_cast<unsigned>(channels));
  be32(b, static_cast<uint32_t>(height));
  be32(b, static_cast<uint32_t>(width));
  be16(b, depth);
  be16(b, 3);
  for (int section = 0; section < 3; ++section) be32(b, 0);
  be16(b, static_cast<unsigned>(compression));
  return b;
}

Bytes hdr(int width, int height) {
  Bytes b;
  append(b,
         "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n");
  return b;
}

Bytes pic(int width, int height) {
  Bytes b = {0x53, 0x80, 0xF6, 0x34};
  b.resize(88, 0);
  append(b, "PICT");
  be16(b, static_cast<unsigned>(width));
  be16(b, static_cast<unsigned>(height));
  b.resize(104, 0);
  b.insert(b.end(), {0, 8, 0, 0xE0});  // one packet: raw R, G and B
  return b;
}

// A GIF canvas with a global table of two colours and one frame whose LZW
// data is given (the last sub-block and its terminator included); no trailer.
Bytes gif(int width, int height, int frameWidth, int frameHeight, const Bytes &data) {
  Bytes b;
  append(b, "GIF89a");
  le16(b, static_cast<unsigned>(width));
  le16(b, static_cast<unsigned>(height));
  b.insert(b.end(), {0x80, 0, 0, 10, 20, 30, 200, 100, 50, 0x2C});
  le32(b, 0);  // at 0, 0
  le16(b, static_cast<unsigned>(frameWidth));
  le16(b, static_cast<unsigned>(frameHeight));
  b.insert(b.end(), {0, 2});  // no local table; codes start at three bits
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct Complete {
  const char *name;
  Bytes file;
  int width, height;
};

// Complete files of each format, each as short as its pixel data allows.
std::vector<Complete> completeFiles() {
  std::vector<Complete> files;
  files.push_back({"PGM", pnm("P5 3 2 255\n", 6), 3, 2});
  files.push_back({"PPM with a comment", pnm("P6\n# made by hand\n2 2\n255\n", 12), 2, 2});
  Bytes tga = tgaHeader(0, 2, 3, 2, 24);
  tga.insert(tga.end(), 18, 0x41);
  files.push_back({"TGA", tga, 3, 2});
  Bytes tgaRle = tgaHeader(0, 10, 200, 1, 32);
  tgaRle.insert(tgaRle.end(), {0xFF, 1, 2, 3, 4, 0xC7, 5, 6, 7, 8});  // runs of 128 and 72
  files.push_back({"TGA run-length", tgaRle, 200, 1});
  Bytes tgaIndexed = tgaHeader(1, 1, 2, 2, 8, 2, 24);
  tgaIndexed.insert(tgaIndexed.end(), {10, 20, 30, 40, 50, 60, 0, 1, 1, 0});
  files.push_back({"TGA with a palette", tgaIndexed, 2, 2});
  // Rows of 6 bytes padded to 8; the last row's padding may be missing.
  files.push_back({"BMP", bmp(2, 2, 24, 14), 2, 2});
  files.push_back({"BMP top down", bmp(2, -2, 24, 14), 2, 2});
  files.push_back({"BMP with a palette", bmp(5, 3, 8, 8 + 8 + 5, 2), 5, 3});
  Bytes psdRaw = psd(3, 2, 3, 0);
  psdRaw.insert(psdRaw.end(), 18, 0x33);
  files.push_back({"PSD", psdRaw, 3, 2});
  Bytes psdRle = psd(3, 2, 3, 1);
  psdRle.insert(psdRle.end(), 2 * 3 * 2, 0);                           // row counts
  for (int c = 0; c < 3; ++c) psdRle.insert(psdRle.end(), {0xFB, 9});  // a run of six per channel
  files.push_back({"PSD run-length", psdRle, 3, 2});
  Bytes hdrFlat = hdr(2, 1);
  hdrFlat.insert(hdrFlat.end(), {128, 64, 32, 129, 1, 2, 3, 128});
  files.push_back({"HDR", hdrFlat, 2, 1});
  Bytes hdrRle = hdr(8, 2);
  for (int row = 0; row < 2; ++row) {
    hdrRle.insert(hdrRle.end(), {2, 2, 0, 8});
    for (int c = 0; c < 4; ++c) hdrRle.insert(hdrRle.end(), {128 + 8, static_cast<uint8_t>(c == 3 ? 128 : 100)});
  }
  files.push_back({"HDR run-length", hdrRle, 8, 2});
  // One pixel drawn (clear, colour 1, end); the canvas around it is background.
  files.push_back({"GIF", gif(3, 2, 1, 1, {2, 0x0C, 0x01, 0}), 3, 2});
  Bytes picRaw = pic(2, 2);
  picRaw.insert(picRaw.end(), 12, 0x55);
  files.push_back({"PIC", picRaw, 2, 2});
  return files;
}

TEST(ImageDecoders, CompleteFilesLoadAndCutOnesAreRefused) {
  for (const Complete &f : completeFiles()) {
    Loaded whole(f.file);
    ASSERT_NE(whole.px, nullptr) << f.name;
    EXPECT_EQ(whole.w, f.width) << f.name;
    EXPECT_EQ(whole.h, f.height) << f.name;
    Loaded cut(Bytes(f.file.begin(), f.file.end() - 1));
    EXPECT_EQ(cut.px, nullptr) << f.name;
  }
}

TEST(ImageDecoders, RawFormatsKeepTheirBytes) {
  // Exact values where the format stores plain samples.
  Loaded grey(pnm("P5 3 2 255\n", 6));
  ASSERT_NE(grey.px, nullptr);
  EXPECT_EQ(grey.c, 1);
  EXPECT_EQ(grey.pixel(1), (std::vector<int>{38, 38, 38, 255}));
  Bytes tga = tgaHeader(0, 2, 1, 1, 32);
  tga.insert(tga.end(), {1, 2, 3, 4});  // B, G, R, A on disk
  Loaded t(tga);
  ASSERT_NE(t.px, nullptr);
  EXPECT_EQ(t.c, 4);
  EXPECT_EQ(t.pixel(0), (std::vector<int>{1, 2, 3, 4}));
}

TEST(ImageDecoders, PsdWhiteMatteIsTakenOutWithinRange) {
  // Two pixels of alpha 128 in raw planes R, G, B, A. Colours darker than
  // the white mix allows come out as 0 (the earlier decoder's conversion
  // was undefined there); others as (c - 255 * (1 - a)) / a, truncated.
  Bytes b = psd(2, 1, 4, 0);
  b.insert(b.end(), {10, 200, 10, 0, 10, 128, 128, 128});
  Loaded l(b);
  ASSERT_NE(l.px, nullptr);
  EXPECT_EQ(l.c, 4);
  EXPECT_EQ(l.pixel(0), (std::vector<int>{0, 0, 0, 128}));
  EXPECT_EQ(l.pixel(1), (std::vector<int>{1, 0, 145, 128}));
}

TEST(ImageDecoders, PsdChannelsDepthsAndRuns) {
  const auto with = [](Bytes b, const Bytes &data) {
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  struct Case {
    const char *name;
    Bytes file;
    std::vector<std::vector<int>> bgra;  // empty: refused
  } cases[] = {
      {"16-bit samples keep their high byte",
       with(psd(1, 1, 3, 0, 16), {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}),
       {{0x00, 0xAB, 0x12, 255}}},
      {"two channels: no blue, opaque", with(psd(1, 1, 2, 0), {7, 9}), {{0, 9, 7, 255}}},
      {"a fifth channel is not read", with(psd(1, 1, 5, 0), {1, 2, 3, 255, 77}), {{3, 2, 1, 255}}},
      // Row counts for all five channels, then packets for the first four:
      // a no-op and two literals, two literals, a run of two.
      {"run-length with five channels",
       with(psd(2, 1, 5, 1), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 1, 10, 11, 1, 20, 21, 1, 30, 31, 0xFF, 255}),
       {{30, 20, 10, 255}, {31, 21, 11, 255}}},
      {"a run longer than the channel", with(psd(2, 1, 3, 1), {0, 0, 0, 0, 0, 0, 0xFE, 5, 0xFF, 1, 0xFF, 1}), {}},
      {"32-bit samples", with(psd(1, 1, 3, 0, 32), Bytes(12, 1)), {}},
  };
  for (const Case &c : cases) {
    Loaded l(c.file);
    if (c.bgra.empty()) {
      EXPECT_EQ(l.px, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(l.px, nullptr) << c.name;
    ASSERT_EQ(l.w * l.h, static_cast<int>(c.bgra.size())) << c.name;
    for (int i = 0; i < l.w * l.h; ++i)
      EXPECT_EQ(l.pixel(i), c.bgra[static_cast<size_t>(i)]) << c.name << " pixel " << i;
  }
}

#ifdef ZORV_TEST_ASAN
// The largest single allocation while recording.
size_t gLargest = 0;
bool gRecording = false;
void onMalloc(const volatile void *, size_t size) {
  if (gRecording && size > gLargest) gLargest = size;
}
void onFree(const volatile void *) {}
#endif

TEST(ImageDecoders, TinyFilesAnnouncingHugeImagesAreRefusedBeforeAllocating) {
  struct Case {
    const char *name;
    Bytes file;
    bool truncated = true;  // false: a header that holds no pixel data at all
  } cases[] = {
      {"PNM of 40 megapixels in 20 bytes", pnm("P5 8000 5000 255\n", 3)},
      {"TGA of 152 megapixels",
       [] {
         Bytes b = tgaHeader(0, 2, 65535, 2320, 24);
         b.insert(b.end(), 223, 7);
         return b;
       }()},
      {"run-length TGA of 152 megapixels",
       [] {
         Bytes b = tgaHeader(0, 10, 65535, 2320, 24);
         for (int i = 0; i < 55; ++i) b.insert(b.end(), {0xFF, 1, 2, 3});
         return b;
       }()},
      {"BMP of 100 megapixels", bmp(10000, 10000, 24, 100)},
      {"PSD of 100 megapixels", psd(10000, 10000, 3, 0)},
      {"run-length PSD of 100 megapixels", psd(10000, 10000, 3, 1)},
      {"HDR of 100 megapixels", hdr(10000, 10000)},
      {"PIC of 100 megapixels", pic(10000, 10000)},
      {"GIF canvas of 185 megapixels without a frame", gif(0x3000, 0x3B00, 0, 0, {})},
      {"GIF frame of 100 megapixels in two bytes", gif(10000, 10000, 10000, 10000, {2, 0x0C, 0x01, 0})},
      {"PSD of 100 megapixels without channels", psd(10000, 10000, 0, 0), false},
      {"PIC of 100 megapixels whose packet reads no channel",
       [] {
         Bytes b = pic(10000, 10000);
         b.back() = 0;
         return b;
       }(),
       false},
      // 8 x 16776454 RGBA in 51 bytes of image data (checksums wrong, read through).
      {"PNG of 134 megapixels with 51 bytes of image data",
       Bytes{
           0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
           0x00, 0x00, 0x00, 0x08, 0x00, 0xFF, 0xFD, 0x06, 0x08, 0x00, 0x00, 0x00, 0x00, 0xFE, 0x05, 0xDF,
           0xFB, 0x00, 0x00, 0x00, 0x33, 0x49, 0x44, 0x41, 0x54, 0x78, 0x5E, 0x63, 0x38, 0x06, 0x06, 0x06,
           0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0xE3, 0x1C, 0x1E, 0xB3, 0xF7, 0x6B,
           0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
       }},
      {"GIF canvas of 136 megapixels whose first frame has no rows", gif(13313, 10241, 514, 0, {2, 0x0C, 0x01, 0}),
       false},
  };
#ifdef ZORV_TEST_ASAN
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  ASSERT_TRUE(hooked);
#endif
  for (const Case &c : cases) {
#ifdef ZORV_TEST_ASAN
    gLargest = 0;
    gRecording = true;
#endif
    testing::internal::CaptureStdout();
    const bool refused = Loaded(c.file).px == nullptr;
    const std::string said = testing::internal::GetCapturedStdout();
#ifdef ZORV_TEST_ASAN
    gRecording = false;
    EXPECT_LT(gLargest, size_t{1} << 20) << c.name;
#endif
    EXPECT_TRUE(refused) << c.name;
    EXPECT_EQ(said.find("shorter than its header announces") != std::string::npos, c.truncated) << c.name;
  }
}

// ---- regular files only -----------------------------------------------------------

TEST(ImageDecoders, OnlyRegularFilesAreRead) {
  zorv::test::TempDir dir;
  const zorv::test::SilentFifo fifo(dir.file("pipe.png"));
  ASSERT_TRUE(fifo.ok());
  const zorv::test::HangGuard guard(60);
  for (const std::string &path :
       {dir.file("pipe.png"), std::string("/dev/zero"), std::string("/dev/null"), dir.path().string()}) {
    std::string p = path;
    int w, h, c;
    EXPECT_EQ(f_QJ_ImgBase_ImageLoad(p.data(), &w, &h, &c), nullptr) << path;
  }
}

}  // namespace
