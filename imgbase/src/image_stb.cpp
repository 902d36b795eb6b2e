// The formats read beside JPEG, PNG and PSD (BMP, GIF, TGA, PIC, PNM, HDR)
// and the BMP and TGA writers, compiled here from the stb_image and
// stb_image_write headers so that the library's sanitizers and fuzzers cover
// them.
//
// Before stb decodes anything, the header is read here: the pixel limit is
// checked, and a file whose data cannot hold the pixels its header announces
// is refused as truncated. For raw data that is the exact byte count; for
// run-length data it is the least any packet sequence needs (a packet covers
// at most 128 pixels), which a complete file always has. stb would otherwise
// allocate the whole image for a file of a few bytes and pad it with zeros or
// leave it uninitialised. A GIF must hold its first frame whole, with at
// least the data its size needs (an LZW code emits at most 8192 pixels);
// its canvas, which the frame need not fill, keeps the pixel limit only; a
// first frame of no pixels is refused.
#include "files.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STBI_MALLOC(size) zorv::imagefile::allocatePixels(size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_JPEG
#define STBI_NO_PNG
#define STBI_NO_PSD
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace zorv::imagefile {
namespace {

// Header bytes by offset; bytes past the end read as 0, as stb reads them.
struct Bytes {
  const unsigned char *p;
  size_t n;
  unsigned u8(uint64_t at) const { return at < n ? p[at] : 0u; }
  unsigned le16(uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
  unsigned be16(uint64_t at) const { return u8(at) << 8 | u8(at + 1); }
  uint32_t le32(uint64_t at) const { return le16(at) | uint32_t{le16(at + 2)} << 16; }
  uint32_t be32(uint64_t at) const { return uint32_t{be16(at)} << 16 | be16(at + 2); }
};

// The size a header announces and the least file size that holds its pixel
// data (0 where no bound is known).
struct Layout {
  long long width = 0, height = 0;
  uint64_t needed = 0;
  bool ok = true;  // false: a header stb would refuse, or data that can hold no pixel
};

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

Layout bmpLayout(const Bytes &b) {
  Layout l;
  const uint32_t offset = b.le32(10), hsz = b.le32(14);
  unsigned bpp;
  if (hsz == 12) {
    l.width = b.le16(18);
    l.height = b.le16(20);
    bpp = b.le16(24);
  } else {
    l.width = static_cast<int32_t>(b.le32(18));
    l.height = std::llabs(static_cast<int32_t>(b.le32(22)));  // negative: rows top down
    bpp = b.le16(28);
  }
  if (l.width <= 0 || l.height <= 0) return l;
  const uint64_t w = static_cast<uint64_t>(l.width);
  uint64_t rowBytes;
  switch (bpp) {
    case 1:
      rowBytes = (w + 7) / 8;
      break;
    case 4:
      rowBytes = (w + 1) / 2;
      break;
    case 8:
      rowBytes = w;
      break;
    case 16:
      rowBytes = 2 * w;
      break;
    case 24:
      rowBytes = 3 * w;
      break;
    default:
      if (bpp < 16) return l;  // refused by stb
      rowBytes = 4 * w;        // read as 32-bit words
  }
  // Rows are padded to four bytes; the last row's padding is not needed.
  const uint64_t stride = (rowBytes + 3) / 4 * 4;
  l.needed = offset + stride * static_cast<uint64_t>(l.height - 1) + rowBytes;
  return l;
}

Layout tgaLayout(const Bytes &b) {
  Layout l;
  const unsigned idLength = b.u8(0), indexed = b.u8(1), type = b.u8(2), paletteStart = b.le16(3),
                 paletteLength = b.le16(5), paletteBits = b.u8(7), bits = b.u8(16);
  l.width = b.le16(12);
  l.height = b.le16(14);
  const bool rle = type >= 8, grey = (type & 7) == 3;
  const unsigned colourBits = indexed ? paletteBits : bits;
  // Bytes of one colour as the file stores it: 15 and 16 bits are packed RGB
  // (16 bits is grey and alpha in a grey image); palette images store indices.
  const bool rgb16 = colourBits == 15 || (colourBits == 16 && (indexed || !grey));
  const unsigned colourBytes = rgb16 ? 2 : colourBits / 8;
  const unsigned pixelBytes = indexed ? bits / 8 : colourBytes;
  if (pixelBytes == 0) return l;  // refused by stb
  const uint64_t start =
      18 + uint64_t{idLength} + (indexed ? uint64_t{paletteStart} + uint64_t{paletteLength} * colourBytes : 0);
  const uint64_t pixels = static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height);
  l.needed = start + (rle ? ceilDiv(pixels, 128) * (1 + pixelBytes) : pixels * pixelBytes);
  return l;
}

Layout picLayout(const Bytes &b) {
  Layout l;
  l.width = b.be16(92);
  l.height = b.be16(94);
  // Chained channel packets (at most ten) follow the 104-byte header; each
  // row holds data for every packet.
  uint64_t at = 104, rowMin = 0;
  for (int packet = 0; packet < 10; ++packet, at += 4) {
    const unsigned type = b.u8(at + 2), channels = static_cast<unsigned>(__builtin_popcount(b.u8(at + 3) & 0xF0));
    const uint64_t w = static_cast<uint64_t>(l.width);
    if (type == 0)
      rowMin += w * channels;  // raw
    else if (type == 1)
      rowMin += ceilDiv(w, 255) * (1 + channels);  // runs of up to 255
    else if (type == 2)
      rowMin += 3 + channels;  // one run of up to 65535
    if (b.u8(at) == 0) {
      at += 4;
      break;
    }
  }
  l.needed = at + rowMin * static_cast<uint64_t>(l.height);
  l.ok = rowMin > 0;  // packets that read nothing: stb would leave every pixel white
  return l;
}

// PNM headers: whitespace and '#' comments between the numbers. stb reads the
// numbers into int without a limit, so longer ones are refused here; so are
// samples of more than 8 bits, which it decodes in the wrong byte order and,
// widened to four channels, reads past its own block.
Layout pnmLayout(const Bytes &b) {
  Layout l;
  size_t at = 2;
  auto atEnd = [&] { return at >= b.n; };
  auto next = [&] { return static_cast<char>(b.u8(at++)); };
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  char c = next();
  auto skip = [&] {
    for (;;) {
      while (!atEnd() && space(c)) c = next();
      if (atEnd() || c != '#') return;
      while (!atEnd() && c != '\n' && c != '\r') c = next();
    }
  };
  auto number = [&](long long &value) {
    value = 0;
    while (!atEnd() && c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > INT_MAX) return false;
      c = next();
    }
    return true;
  };
  long long maxValue = 0;
  skip();
  const bool read = number(l.width) && (skip(), number(l.height)) && (skip(), number(maxValue));
  if (!read || maxValue > 255) {
    l.ok = false;
    return l;
  }
  const uint64_t channels = b.u8(1) == '6' ? 3 : 1;
  l.needed = at + static_cast<uint64_t>(l.width) * static_cast<uint64_t>(l.height) * channels;
  return l;
}

// HDR: run-length rows (four bytes of header, then each of the four
// components in runs of up to 127 or literal spans), or flat RGBE pixels for
// narrow and very wide images and from the first row that is not run-length
// encoded. The rows are walked here without decoding: stb keeps reading
// zeros past the end of a cut run-length row without end.
Layout hdrLayout(const unsigned char *bytes, size_t size) {
  Layout l;
  stbi__context s;
  stbi__start_mem(&s, bytes, static_cast<int>(size));
  int w = 0, h = 0, comp = 0;
  if (!stbi__hdr_info(&s, &w, &h, &comp)) {
    l.ok = false;
    return l;
  }
  l.width = w;
  l.height = h;
  if (w <= 0 || h <= 0) return l;
  const Bytes b{bytes, size};
  uint64_t at = static_cast<uint64_t>(s.img_buffer - s.img_buffer_original);
  const uint64_t pixels = uint64_t{static_cast<unsigned>(w)} * static_cast<unsigned>(h);
  if (w < 8 || w >= 32768) {
    l.needed = at + 4 * pixels;
    return l;
  }
  for (int row = 0; row < h; ++row) {
    if (at + 4 > size) {
      l.needed = at + 4;  // truncated
      return l;
    }
    if (b.u8(at) != 2 || b.u8(at + 1) != 2 || (b.u8(at + 2) & 0x80) != 0) {
      l.needed = at + 4 * pixels;  // flat from here on, over the whole image again
      return l;
    }
    if ((b.u8(at + 2) << 8 | b.u8(at + 3)) != static_cast<unsigned>(w)) return l;  // refused by stb
    at += 4;
    for (int component = 0; component < 4; ++component) {
      for (int x = 0; x < w;) {
        if (at >= size) {
          l.needed = at + 1;  // truncated
          return l;
        }
        const unsigned count = b.u8(at++);
        if (count > 128) {
          x += static_cast<int>(count - 128);
          at += 1;
        } else {
          x += static_cast<int>(count);
          at += count;
        }
      }
    }
  }
  l.needed = at;
  return l;
}

// GIF: the canvas size, then blocks up to the first image: extensions and
// the image itself as chains of sub-blocks ended by an empty one.
Layout gifLayout(const Bytes &b) {
  Layout l;
  l.width = b.le16(6);
  l.height = b.le16(8);
  const auto table = [](unsigned flags) { return flags & 0x80 ? 3 * (2u << (flags & 7)) : 0u; };
  uint64_t at = 13 + uint64_t{table(b.u8(10))};
  // Walks a chain of sub-blocks; false when the file ends inside it.
  const auto chain = [&](uint64_t &bytes) {
    bytes = 0;
    for (;;) {
      if (at >= b.n) return false;
      const unsigned length = b.u8(at);
      at += 1 + uint64_t{length};
      bytes += length;
      if (length == 0) return true;
    }
  };
  uint64_t bytes = 0;
  while (at < b.n) {
    const unsigned tag = b.u8(at++);
    if (tag == 0x21) {
      ++at;  // the extension's label
      if (!chain(bytes)) break;
    } else if (tag == 0x2C) {
      const uint64_t pixels = uint64_t{b.le16(at + 4)} * b.le16(at + 6);
      at += 9 + uint64_t{table(b.u8(at + 8))} + 1;  // descriptor, colour table, code size
      if (!chain(bytes) || bytes * 8 * 8192 < pixels) break;
      // A first frame without pixels draws nothing: the whole canvas would
      // be made up of background.
      l.ok = pixels > 0;
      l.needed = at;
      return l;
    } else {
      l.ok = false;  // the trailer or garbage before any image: refused by stb as well
      return l;
    }
  }
  l.needed = static_cast<uint64_t>(b.n) + 1;  // the first frame is cut short
  return l;
}

enum class Kind { Bmp, Gif, Pic, Pnm, Hdr, Tga, Unknown };

// The format stb would pick: its own tests, in the order its loader tries them.
Kind kindOf(const unsigned char *bytes, size_t size) {
  stbi__context s;
  stbi__start_mem(&s, bytes, static_cast<int>(size));
  const auto test = [&s](int (*fn)(stbi__context *)) {
    const int r = fn(&s);
    stbi__rewind(&s);
    return r != 0;
  };
  if (test(stbi__bmp_test)) return Kind::Bmp;
  if (test(stbi__gif_test)) return Kind::Gif;
  if (test(stbi__pic_test)) return Kind::Pic;
  if (test(stbi__pnm_test)) return Kind::Pnm;
  if (test(stbi__hdr_test)) return Kind::Hdr;
  if (test(stbi__tga_test)) return Kind::Tga;
  return Kind::Unknown;
}

Layout layoutOf(Kind kind, const unsigned char *bytes, size_t size) {
  const Bytes b{bytes, size};
  switch (kind) {
    case Kind::Bmp:
      return bmpLayout(b);
    case Kind::Pic:
      return picLayout(b);
    case Kind::Pnm:
      return pnmLayout(b);
    case Kind::Hdr:
      return hdrLayout(bytes, size);
    case Kind::Tga:
      return tgaLayout(b);
    case Kind::Gif:
      return gifLayout(b);
    case Kind::Unknown:
      break;
  }
  return Layout{0, 0, 0, false};
}

struct Sink {
  FILE *f;
  bool failed;
};

void sinkWrite(void *ctx, void *data, int size) {
  Sink *s = static_cast<Sink *>(ctx);
  if (s->failed || size <= 0) return;
  if (std::fwrite(data, 1, static_cast<size_t>(size), s->f) != static_cast<size_t>(size)) s->failed = true;
}

}  // namespace

bool decodeOther(const unsigned char *bytes, size_t size, Decoded &out) {
  if (size > static_cast<size_t>(INT_MAX)) return false;
  const Kind kind = kindOf(bytes, size);
  const Layout layout = layoutOf(kind, bytes, size);
  if (!layout.ok || !pixelsAllowed(layout.width, layout.height)) return false;
  if (layout.needed > size) {
    reportTruncated();
    return false;
  }
  int w = 0, h = 0, comp = 0;
  unsigned char *rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &comp, 4);
  if (rgba == nullptr) return false;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < count; ++i) std::swap(rgba[i * 4], rgba[i * 4 + 2]);
  out.px = rgba;
  out.width = w;
  out.height = h;
  out.channels = comp;
  return true;
}

bool writeBmp(FILE *f, int width, int height, const unsigned char *rgb) {
  Sink sink{f, false};
  return stbi_write_bmp_to_func(sinkWrite, &sink, width, height, 3, rgb) != 0 && !sink.failed;
}

bool writeTga(FILE *f, int width, int height, const unsigned char *rgba) {
  Sink sink{f, false};
  return stbi_write_tga_to_func(sinkWrite, &sink, width, height, 4, rgba) != 0 && !sink.failed;
}

}  // namespace zorv::imagefile
