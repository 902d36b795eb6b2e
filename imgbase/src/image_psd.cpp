// Photoshop files (the composite image of an RGB document), decoded here
// with the rules stb_image follows, which read them before: 8 or 16 bits
// per sample (the high byte kept), raw or run-length data, up to four
// channels (red, green, blue, alpha; a missing colour is 0, a missing alpha
// 255), and the white matte Photoshop mixes into partly transparent pixels
// taken out again. stb's own loader converts that last result to a byte
// without a range check, which is undefined for the darker pixels; here it
// is limited to 0..255, with the same value wherever stb's was defined.
#include "files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zorv::imagefile {
namespace {

constexpr unsigned kMaxSide = 1u << 24;  // as stb

uint32_t be32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
unsigned be16(const unsigned char *p) { return unsigned{p[0]} << 8 | p[1]; }

struct Reader {
  const unsigned char *bytes;
  size_t size, at;
  bool has(uint64_t n) const { return n <= size - at; }
};

// One channel of run-length data: packets of a count byte n, then n + 1
// literal bytes (n < 128) or one byte repeated 257 - n times (n > 128); 128
// does nothing. The packets run on across rows. Samples go to every fourth
// byte of out.
enum class Unpacked { Whole, Truncated, Overrun };

Unpacked unpackChannel(Reader &r, unsigned char *out, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (!r.has(1)) return Unpacked::Truncated;
    const unsigned n = r.bytes[r.at++];
    if (n == 128) continue;
    const size_t run = n < 128 ? n + 1 : 257 - n;
    if (run > count - done) return Unpacked::Overrun;  // refused by stb as well
    if (!r.has(n < 128 ? run : 1)) return Unpacked::Truncated;
    if (n < 128) {
      for (size_t i = 0; i < run; ++i) out[4 * (done + i)] = r.bytes[r.at + i];
      r.at += run;
    } else {
      const unsigned char v = r.bytes[r.at++];
      for (size_t i = 0; i < run; ++i) out[4 * (done + i)] = v;
    }
    done += run;
  }
  return Unpacked::Whole;
}

// Photoshop stores partly transparent colours mixed with white; this undoes
// the mix. Darker colours than the mix allows come out as 0.
void removeWhiteMatte(unsigned char *px, size_t count) {
  for (size_t i = 0; i < count; ++i, px += 4) {
    if (px[3] == 0 || px[3] == 255) continue;
    const float a = px[3] / 255.0f;
    const float ra = 1.0f / a;
    const float invA = 255.0f * (1 - ra);
    for (int c = 0; c < 3; ++c) px[c] = static_cast<unsigned char>(std::max(0.0f, px[c] * ra + invA));
  }
}

}  // namespace

bool isPsd(const unsigned char *bytes, size_t size) { return size >= 4 && std::memcmp(bytes, "8BPS", 4) == 0; }

bool decodePsd(const unsigned char *bytes, size_t size, Decoded &out) {
  // Signature, version 1, six reserved bytes, channels, height, width,
  // depth, colour mode (3: RGB); then three sections of stated length.
  if (size < 26 || be16(bytes + 4) != 1) return false;
  const unsigned channels = be16(bytes + 12), depth = be16(bytes + 22);
  const uint32_t height = be32(bytes + 14), width = be32(bytes + 18);
  // Without channels there is nothing to read: every pixel would be made up.
  if (channels == 0 || channels > 16 || (depth != 8 && depth != 16) || be16(bytes + 24) != 3 || height > kMaxSide ||
      width > kMaxSide || !pixelsAllowed(width, height))
    return false;
  Reader r{bytes, size, 26};
  for (int section = 0; section < 3; ++section) {
    if (!r.has(4) || !r.has(4 + uint64_t{be32(bytes + r.at)})) {
      reportTruncated();
      return false;
    }
    r.at += 4 + be32(bytes + r.at);
  }
  if (!r.has(2)) {
    reportTruncated();
    return false;
  }
  const unsigned compression = be16(bytes + r.at);
  r.at += 2;
  if (compression > 1) return false;
  const size_t pixels = size_t{width} * height, read = std::min(channels, 4u), sample = depth / 8;
  // Before the image is allocated: raw data must hold every sample; run-length
  // data its row counts and, per channel, a packet of two bytes for every
  // 128 samples at least.
  const uint64_t least = compression == 0 ? uint64_t{pixels} * read * sample
                                          : uint64_t{height} * channels * 2 + read * 2 * ((pixels + 127) / 128);
  if (!r.has(least)) {
    reportTruncated();
    return false;
  }
  unsigned char *px = allocatePixels(pixels * 4);
  if (px == nullptr) return false;
  Unpacked state = Unpacked::Whole;
  if (compression == 1) r.at += size_t{height} * channels * 2;
  for (unsigned c = 0; c < 4 && state == Unpacked::Whole; ++c) {
    // Channels 0..3 are red, green, blue and alpha; the block is BGRA.
    unsigned char *dst = px + (c < 3 ? 2 - c : 3);
    if (c >= channels) {
      for (size_t i = 0; i < pixels; ++i) dst[4 * i] = c == 3 ? 255 : 0;
    } else if (compression == 1) {
      state = unpackChannel(r, dst, pixels);
    } else {
      const unsigned char *src = bytes + r.at;
      for (size_t i = 0; i < pixels; ++i) dst[4 * i] = src[i * sample];  // the high byte of 16-bit samples
      r.at += pixels * sample;
    }
  }
  if (state != Unpacked::Whole) {
    if (state == Unpacked::Truncated) reportTruncated();
    std::free(px);
    return false;
  }
  if (channels >= 4) removeWhiteMatte(px, pixels);
  out.px = px;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.channels = 4;
  return true;
}

}  // namespace zorv::imagefile
