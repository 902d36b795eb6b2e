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
unsigned char *QJImgBase_ImageLoadFromMemory(const unsigned char *bytes, size_t size, int *width,
                                             int *height, int *channels);
int QJImgBase_ImageSave(const char *path, int width, int height, const void *pixels);

// ---- INI file ---------------------------------------------------------------------

namespace zorv {
// Replacing a file through a temporary file in the same folder (used by the
// image saver and the INI writer). openTemporary opens a fresh file beside
// path (an existing target's permission bits carried over); commitTemporary
// closes it and renames it over path when written is true and the close
// succeeded, otherwise deletes it; the target is then left as it was.
FILE *openTemporary(const char *path, std::string &tmpName);
bool commitTemporary(FILE *f, const std::string &tmpName, const char *path, bool written);
// Writes size bytes as the new contents of path, all or nothing.
bool replaceFile(const char *path, const char *bytes, size_t size);
}  // namespace zorv

int iniFileLoad(const char *path);
void iniFileFree();
int iniGetValue(const char *section, const char *key, char *buffer, int size, const char *def);
int iniGetString(const char *section, const char *key, char *buffer, int size, const char *def);
int iniGetInt(const char *section, const char *key, int def);
double iniGetDouble(const char *section, const char *key, double def);
int iniSetString(const char *section, const char *key, const char *value);
int iniSetInt(const char *section, const char *key, int value, int base);
