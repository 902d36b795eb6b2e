// PNG files through libpng: decoding straight to BGRA and the saver's
// encoder, which writes the caller's BGRA rows without a converted copy.
//
// libpng reports errors by jumping back to the setjmp of the call; as with
// libjpeg, what a jump must not lose lives in the caller's frame.
#include "files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <png.h>
#include <zlib.h>

namespace zorv::imagefile {
namespace {

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

struct MemoryReader {
  const unsigned char *bytes;
  size_t size, at;
};

// Reading past the end is the end of a truncated file: an error, so the image
// is refused rather than padded.
void readFromMemory(png_structp png, png_bytep to, size_t n) {
  auto *r = static_cast<MemoryReader *>(png_get_io_ptr(png));
  if (n > r->size - r->at) {
    reportTruncated();
    png_error(png, "truncated");
  }
  std::memcpy(to, r->bytes + r->at, n);
  r->at += n;
}

// The channels the file stores, counted the way the loader reports them: a
// palette is three, and a transparency chunk adds an alpha channel.
int storedChannels(png_structp png, png_infop info) {
  const int type = png_get_color_type(png, info);
  int n = type == PNG_COLOR_TYPE_GRAY         ? 1
          : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
          : type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                              : 3;
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS)) ++n;
  return n;
}

// The image data the file holds: the lengths of its IDAT chunks, as far as
// the file goes.
uint64_t imageDataBytes(const unsigned char *bytes, size_t size) {
  uint64_t total = 0;
  for (size_t at = 8; size - at >= 8;) {
    const uint32_t length = png_get_uint_32(bytes + at);
    const size_t available = std::min<uint64_t>(length, size - at - 8);
    if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) total += available;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0 || available < length || size - at - 8 - available < 4) break;
    at += 8 + available + 4;
  }
  return total;
}

// Deflate turns a bit or two into a match of at most 258 bytes, so no
// compressed stream is shorter than 1/1032 of what it unpacks to (less the
// block headers, allowed for generously). A file whose image data cannot
// unpack to the samples its header announces is cut short.
bool imageDataCanHold(uint64_t dataBytes, uint64_t width, uint64_t height, unsigned bitsPerPixel) {
  const uint64_t samples = width * height / 8 * bitsPerPixel;
  return dataBytes * 1032 + 65536 >= samples;
}

struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  unsigned char *px = nullptr;
  png_bytepp rows = nullptr;
};

bool runPngDecode(PngDecode &d, MemoryReader &reader, Decoded &out) {
  png_structp png = d.png;
  png_infop info = d.info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &reader, readFromMemory);
  // Damaged checksums and misplaced ancillary chunks are read through, as
  // files from careless writers have always loaded; missing data is not.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_benign_errors(png, 1);
  // Sides up to 2^24 as before (libpng's own limit is a million); the pixel
  // limit below bounds the size.
  png_set_user_limits(png, 1u << 24, 1u << 24);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!pixelsAllowed(width, height)) return false;
  // Before the image is allocated.
  if (!imageDataCanHold(imageDataBytes(reader.bytes, reader.size), width, height,
                        unsigned{png_get_bit_depth(png, info)} * png_get_channels(png, info))) {
    reportTruncated();
    return false;
  }
  const int channels = storedChannels(png, info);
  // Every layout becomes 8-bit B, G, R, A: palettes and small grey depths
  // expanded, transparency to alpha, 16-bit samples keep their high byte,
  // grey copied to three channels, opaque alpha added where there is none.
  // Gamma and colour-profile chunks are not applied.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (png_get_rowbytes(png, info) != rowBytes) return false;
  d.px = allocatePixels(rowBytes * height);
  d.rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (d.px == nullptr || d.rows == nullptr) return false;
  for (png_uint_32 y = 0; y < height; ++y) d.rows[y] = d.px + rowBytes * y;
  png_read_image(png, d.rows);
  // Up to the end chunk: a file cut after the image data is truncated too.
  png_read_end(png, nullptr);
  out.px = d.px;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.channels = channels;
  d.px = nullptr;
  return true;
}

struct PngEncode {
  png_structp png = nullptr;
  png_infop info = nullptr;
};

bool runPngEncode(PngEncode &e, FILE *f, int width, int height, const unsigned char *bgra) {
  png_structp png = e.png;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  // A failed write is an error of the default writer, which ends up above.
  png_init_io(png, f);
  png_set_IHDR(png, e.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 8; libpng's default filter choice for 8-bit colour tries every
  // filter on each row and keeps the one with the smallest sum. zlib's
  // default strategy in place of libpng's Z_FILTERED: on photos its longer
  // matches give smaller files in less time. The compressed data leaves in
  // blocks of 256 KB rather than 8 KB.
  png_set_compression_level(png, 8);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_compression_buffer_size(png, size_t{256} << 10);
  png_write_info(png, e.info);
  png_set_bgr(png);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) png_write_row(png, bgra + rowBytes * static_cast<size_t>(y));
  png_write_end(png, e.info);
  return true;
}

}  // namespace

bool isPng(const unsigned char *bytes, size_t size) { return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0; }

bool decodePng(const unsigned char *bytes, size_t size, Decoded &out) {
  MemoryReader reader{bytes, size, 0};
  PngDecode d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (d.png == nullptr) return false;
  d.info = png_create_info_struct(d.png);
  const bool ok = d.info != nullptr && runPngDecode(d, reader, out);
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  std::free(d.px);
  std::free(d.rows);
  return ok;
}

bool writePng(FILE *f, int width, int height, const unsigned char *bgra) {
  PngEncode e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (e.png == nullptr) return false;
  e.info = png_create_info_struct(e.png);
  const bool ok = e.info != nullptr && runPngEncode(e, f, width, height, bgra);
  png_destroy_write_struct(&e.png, &e.info);
  return ok;
}

}  // namespace zorv::imagefile
