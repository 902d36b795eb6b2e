// JPEG files through libjpeg-turbo: decoding straight to BGRA and the
// baseline encoder of the saver.
//
// libjpeg reports errors through error_exit, which must not return: it jumps
// back to the call that set up the codec. Only plain data lives in the frames
// that call setjmp; the state a jump must not lose (the pixel block) belongs to
// the caller's frame.
#include "files.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace zorv::imagefile {
namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

void jpegSilent(j_common_ptr) {}

// Warnings about damaged data are ignored and the data decoded as far as it
// goes. The end of the data before the end marker is not: the decoder would
// fill the missing pixels with grey, so a cut file is refused as truncated.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    reportTruncated();
    jpegErrorExit(cinfo);
  }
}

// A progressive file may hold any number of scans, and each pass over the
// coefficients costs as much as a whole image; real encoders write a few
// dozen at most.
constexpr int kMaxScans = 1000;

void jpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    jpegErrorExit(cinfo);
}

// Multiplies two bytes as fractions of 255, rounded.
inline unsigned char mul255(unsigned x, unsigned y) {
  const unsigned t = x * y + 128;
  return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

// Adobe CMYK and YCCK files come out as inverted CMYK; each colour is its
// inverted ink times the inverted black.
void cmykRowToBgra(const unsigned char *cmyk, unsigned char *bgra, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
    bgra[0] = mul255(cmyk[2], cmyk[3]);
    bgra[1] = mul255(cmyk[1], cmyk[3]);
    bgra[2] = mul255(cmyk[0], cmyk[3]);
    bgra[3] = 255;
  }
}

// What a decode keeps across a jump out of libjpeg.
struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  unsigned char *px = nullptr;   // the BGRA block once allocated
  unsigned char *row = nullptr;  // one CMYK row for four-component files
};

bool runJpegDecode(JpegDecode &d, const unsigned char *bytes, size_t size, Decoded &out) {
  j_decompress_ptr cinfo = &d.cinfo;
  if (setjmp(d.err.jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  cinfo->progress = &d.progress;
  jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (!pixelsAllowed(cinfo->image_width, cinfo->image_height)) return false;
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // The accurate integer transform and smooth chroma upsampling; no guessing
  // of missing progressive coefficients.
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  cinfo->do_block_smoothing = FALSE;
  jpeg_start_decompress(cinfo);
  const JDIMENSION width = cinfo->output_width;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  d.px = allocatePixels(rowBytes * cinfo->output_height);
  if (cmyk) d.row = static_cast<unsigned char *>(std::malloc(rowBytes));
  if (d.px == nullptr || (cmyk && d.row == nullptr)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    unsigned char *dst = d.px + rowBytes * cinfo->output_scanline;
    if (cmyk) {
      JSAMPROW target = d.row;
      if (jpeg_read_scanlines(cinfo, &target, 1) != 1) return false;
      cmykRowToBgra(d.row, dst, width);
      continue;
    }
    // Several rows per call let the decoder write them in place instead of
    // through its own row buffer.
    JSAMPROW rows[4];
    const JDIMENSION want = std::min<JDIMENSION>(4, cinfo->output_height - cinfo->output_scanline);
    for (JDIMENSION i = 0; i < want; ++i) rows[i] = dst + rowBytes * i;
    if (jpeg_read_scanlines(cinfo, rows, want) == 0) return false;
  }
  // The rest of the file up to its end marker: a file cut after its last
  // row is truncated as well.
  jpeg_finish_decompress(cinfo);
  out.px = d.px;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(cinfo->output_height);
  out.channels = cinfo->num_components >= 3 ? 3 : 1;
  d.px = nullptr;
  return true;
}

}  // namespace

bool isJpeg(const unsigned char *bytes, size_t size) { return size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool decodeJpeg(const unsigned char *bytes, size_t size, Decoded &out) {
  JpegDecode d;
  d.cinfo.err = jpeg_std_error(&d.err.mgr);
  d.err.mgr.error_exit = jpegErrorExit;
  d.err.mgr.output_message = jpegSilent;
  d.err.mgr.emit_message = jpegMessage;
  d.progress = {};
  d.progress.progress_monitor = jpegProgress;
  const bool ok = runJpegDecode(d, bytes, size, out);
  jpeg_destroy_decompress(&d.cinfo);
  std::free(d.px);
  std::free(d.row);
  return ok;
}

// Encodes a BGRA block as a baseline JPEG into f: alpha is ignored, the three
// channels keep full resolution (no chroma subsampling) and the quantisation
// tables are the standard ones scaled to the quality. Only plain data lives in
// this frame, since an encoder error leaves it through longjmp.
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

}  // namespace zorv::imagefile
