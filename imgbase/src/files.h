// Private declarations of the files family of libZorvBase: image files,
// the INI file and replacing a file through a temporary one.
#pragma once

#include "ZorvBase.h"
#include "zorv/guarded.h"
#include "zorv/image_view.h"
#include "zorv/saturate.h"
#include "zorv/simd_level.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- image files -----------------------------------------------------------
unsigned char *QJImgBase_ImageLoad(char *path, int *width, int *height, int *channels);
// Decodes from memory with the same rules as the file loader (used by the
// file loader itself and by the fuzz targets).
unsigned char *QJImgBase_ImageLoadFromMemory(const unsigned char *bytes, size_t size, int *width, int *height,
                                             int *channels);
int QJImgBase_ImageSave(const char *path, int width, int height, const void *pixels);

namespace zorv::imagefile {
// A decoded picture: a tight BGRA block from malloc (the caller frees it), its
// size and the number of channels stored in the file (1 to 4).
struct Decoded {
  unsigned char *px = nullptr;
  int width = 0, height = 0, channels = 0;
};

// False, with the message printed, for a size that is not positive or above
// ZORV_MAX_IMAGE_PIXELS; checked from the header, before pixel memory exists.
bool pixelsAllowed(long long width, long long height);
// Prints that a file's pixel data is shorter than its header announces.
void reportTruncated();
// Memory for decoded pixels (and file contents) from malloc, released with
// free. Large blocks are asked to be backed by huge pages: faulting in a
// fresh block page by page costs about as much as decoding into it.
unsigned char *allocatePixels(size_t bytes);

// The decoders by format. Each answers false and leaves out untouched when the
// bytes do not decode completely; a truncated file is refused, never padded.
// JPEG (libjpeg-turbo), PNG (libpng) and PSD (our own) are recognised by
// their signatures; decodeOther takes what stb_image reads beside them (BMP,
// GIF, TGA, PIC, PNM, HDR).
bool isJpeg(const unsigned char *bytes, size_t size);
bool isPng(const unsigned char *bytes, size_t size);
bool isPsd(const unsigned char *bytes, size_t size);
bool decodeJpeg(const unsigned char *bytes, size_t size, Decoded &out);
bool decodePng(const unsigned char *bytes, size_t size, Decoded &out);
bool decodePsd(const unsigned char *bytes, size_t size, Decoded &out);
bool decodeOther(const unsigned char *bytes, size_t size, Decoded &out);

// Encoders writing into f; false when the encoder or a write failed.
// JPEG: baseline, no chroma subsampling, alpha ignored.
bool writeJpeg(FILE *f, int width, int height, const unsigned char *bgra, int quality);
// PNG: 8-bit RGBA, compression level 8, the row filter chosen per row.
bool writePng(FILE *f, int width, int height, const unsigned char *bgra);
// BMP (24-bit, from tight RGB rows) and run-length encoded TGA (from RGBA rows).
bool writeBmp(FILE *f, int width, int height, const unsigned char *rgb);
bool writeTga(FILE *f, int width, int height, const unsigned char *rgba);
}  // namespace zorv::imagefile

// ---- INI file ---------------------------------------------------------------------

namespace zorv {
// Replacing a file through a temporary file in the same folder (used by the
// image saver and the INI writer). openTemporary opens a fresh
// ".halvo-XXXXXX.tmp" beside path, locked while it is written (an existing
// target's permission bits carried over), after removing the stale
// temporaries of that folder; commitTemporary closes it and renames it over
// path when written is true and the close succeeded, otherwise deletes it;
// the target is then left as it was.
FILE *openTemporary(const char *path, std::string &tmpName);
bool commitTemporary(FILE *f, const std::string &tmpName, const char *path, bool written);
// Writes size bytes as the new contents of path, all or nothing.
bool replaceFile(const char *path, const char *bytes, size_t size);
// Removes the temporaries of killed saves from folder: names of the pattern
// only, regular files of this user, not locked and untouched for a minute.
// The number removed.
int removeStaleTemporaries(const char *folder);
}  // namespace zorv

int iniFileLoad(const char *path);
void iniFileFree();
int iniGetValue(const char *section, const char *key, char *buffer, int size, const char *def);
int iniGetString(const char *section, const char *key, char *buffer, int size, const char *def);
int iniGetInt(const char *section, const char *key, int def);
double iniGetDouble(const char *section, const char *key, double def);
int iniSetString(const char *section, const char *key, const char *value);
int iniSetInt(const char *section, const char *key, int value, int base);
