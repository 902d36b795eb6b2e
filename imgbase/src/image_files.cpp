// Image file load and save over the stb_image / stb_image_write codec, with
// JPEG files written by libjpeg-turbo.
//
// Loading decodes to RGBA and swaps to BGRA. Saving picks the format from the
// lower-cased extension, encodes into a temporary file beside the target and
// renames it into place only when every byte was written, so a failed save
// never leaves a half-written file under the target name.
#include "files.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

void swapRedBlue(unsigned char *px, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char t = px[i * 4];
    px[i * 4] = px[i * 4 + 2];
    px[i * 4 + 2] = t;
  }
}

bool sizeAllowed(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  if (static_cast<long long>(w) * h > ZORV_MAX_IMAGE_PIXELS) {
    std::printf("QJ_ImgBase_ImageLoad ERROR! The image is larger than %lld pixels!\n",
                static_cast<long long>(ZORV_MAX_IMAGE_PIXELS));
    return false;
  }
  return true;
}

// PNM files with samples above 8 bits (maxval over 255) are refused: the
// codec reads their samples in the wrong byte order and, when it widens them
// to four channels, reads twice the pixel block it allocated.
bool sixteenBitPnm(const unsigned char *head, size_t size, bool sixteenBit) {
  return sixteenBit && size >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6');
}

unsigned char *finishLoad(unsigned char *rgba, int w, int h, int comp, int *width, int *height,
                          int *channels) {
  if (rgba == nullptr) return nullptr;
  swapRedBlue(rgba, static_cast<size_t>(w) * static_cast<size_t>(h));
  if (width) *width = w;
  if (height) *height = h;
  if (channels) *channels = comp;
  return rgba;
}

// Output formats, in the order the extension is compared.
enum class Format { Bmp, Jpg, Png, Jpeg, Tga, Unknown };

Format formatOf(const char *path) {
  const char *dot = std::strrchr(path, '.');
  if (dot == nullptr) return Format::Unknown;
  std::string ext(dot);
  for (char &c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".bmp") return Format::Bmp;
  if (ext == ".jpg") return Format::Jpg;
  if (ext == ".png") return Format::Png;
  if (ext == ".jpeg") return Format::Jpeg;
  if (ext == ".tga") return Format::Tga;
  return Format::Unknown;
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

// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the encoder with the message silenced.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

void jpegSilent(j_common_ptr) {}

// Encodes a BGRA block as a baseline JPEG into f: alpha is ignored, the three
// channels keep full resolution (no chroma subsampling) and the quantisation
// tables are the standard ones scaled to the quality. Only plain data lives in
// this frame, since an encoder error leaves it through longjmp. False when the
// encoder or a write into f failed.
bool writeJpeg(FILE *f, int width, int height, const unsigned char *bgra, int quality) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegSilent;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The encoder only reads the rows it is given.
    JSAMPROW row = const_cast<unsigned char *>(bgra + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

unsigned char *QJImgBase_ImageLoadFromMemory(const unsigned char *bytes, size_t size, int *width,
                                             int *height, int *channels) {
  if (bytes == nullptr || size == 0 || size > 0x7fffffffu) return nullptr;
  const int len = static_cast<int>(size);
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes, len, &w, &h, &comp) || !sizeAllowed(w, h)) return nullptr;
  if (sixteenBitPnm(bytes, size, stbi_is_16_bit_from_memory(bytes, len) != 0)) return nullptr;
  unsigned char *rgba = stbi_load_from_memory(bytes, len, &w, &h, &comp, 4);
  return finishLoad(rgba, w, h, comp, width, height, channels);
}

unsigned char *QJImgBase_ImageLoad(char *path, int *width, int *height, int *channels) {
  if (path == nullptr) return nullptr;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  int w = 0, h = 0, comp = 0;
  unsigned char *rgba = nullptr;
  // The header is read first so an oversized image is refused before any
  // pixel memory is allocated.
  unsigned char head[2] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  if (std::fseek(f, 0, SEEK_SET) == 0 && stbi_info_from_file(f, &w, &h, &comp) && sizeAllowed(w, h) &&
      !sixteenBitPnm(head, got, stbi_is_16_bit_from_file(f) != 0))
    rgba = stbi_load_from_file(f, &w, &h, &comp, 4);
  std::fclose(f);
  return finishLoad(rgba, w, h, comp, width, height, channels);
}

namespace {

// Renames the temporary file into place when it was fully written, otherwise
// removes it; 0 or -1 with the failure printed.
int finishSave(FILE *f, const std::string &tmpName, const char *path, bool written) {
  if (!zorv::commitTemporary(f, tmpName, path, written)) {
    std::printf("QJ_ImgBase_ImageSave ERROR! Could not write %s\n", path);
    return -1;
  }
  return 0;
}

}  // namespace

int QJImgBase_ImageSave(const char *path, int width, int height, const void *pixels) {
  if (path == nullptr) return ERR_INVALID_PARAM;
  const Format fmt = formatOf(path);
  if (fmt == Format::Unknown) {
    std::printf("QJ_ImgBase_ImageSave ERROR! The imgOutputPath is wrong!\n");
    return ERR_INVALID_PARAM;
  }
  if (!zorv::planeView(pixels, width, height).valid()) return ERR_INVALID_PARAM;

  const unsigned char *src = static_cast<const unsigned char *>(pixels);
  if (fmt == Format::Jpg || fmt == Format::Jpeg) {
    // JPEG is encoded straight from the caller's BGRA rows.
    std::string tmpName;
    FILE *f = zorv::openTemporary(path, tmpName);
    if (f == nullptr) return -1;
    const bool ok = writeJpeg(f, width, height, src, fmt == Format::Jpg ? 95 : 100);
    return finishSave(f, tmpName, path, ok);
  }

  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // BMP is written as 24-bit RGB without alpha; PNG and TGA take four channels.
  const int comp = fmt == Format::Bmp ? 3 : 4;
  // Converted before the temporary file is opened, so a failed allocation
  // leaves no file behind.
  std::vector<unsigned char> converted(count * static_cast<size_t>(comp));
  unsigned char *work = converted.data();
  for (size_t i = 0; i < count; ++i) {
    const unsigned char *s = src + i * 4;
    unsigned char *d = work + i * static_cast<size_t>(comp);
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    if (comp == 4) d[3] = s[3];
  }

  std::string tmpName;
  FILE *f = zorv::openTemporary(path, tmpName);
  if (f == nullptr) return -1;
  Sink sink{f, false};
  int ok = 0;
  switch (fmt) {
    case Format::Bmp:
      ok = stbi_write_bmp_to_func(sinkWrite, &sink, width, height, 3, work);
      break;
    case Format::Png:
      // The codec encodes the whole PNG in memory and hands it over in one piece.
      ok = stbi_write_png_to_func(sinkWrite, &sink, width, height, 4, work, width * 4);
      break;
    case Format::Tga:
      ok = stbi_write_tga_to_func(sinkWrite, &sink, width, height, 4, work);
      break;
    default:
      break;
  }
  return finishSave(f, tmpName, path, ok && !sink.failed);
}

extern "C" {
ZORV_API unsigned char *f_QJ_ImgBase_ImageLoad(char *path, int *width, int *height, int *channels) {
  return QJImgBase_ImageLoad(path, width, height, channels);
}
ZORV_API int f_QJ_ImgBase_ImageSave(const char *path, int width, int height, const void *pixels) {
  return zorv::guarded([&] { return QJImgBase_ImageSave(path, width, height, pixels); });
}
}
