/*
 * Loads and stores effect images whose pixel bytes are masked by an exclusive-or. The reader
 * compares the header with the caller's shape before it allocates, then unmasks the pixels in
 * place. The writer masks through a small buffer, so the caller's pixels stay unchanged, and
 * renames the finished file into place.
 */
#include "resource_image.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvai {

namespace {

int32_t readLe32(const unsigned char *p) {
  // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted by
  // 24 would not fit a signed int. The bytes 00 08 00 00 give 2048.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void writeLe32(unsigned char *p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

void unmask(unsigned char *p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] ^= kResourceMask;
}

}  // namespace

ResourceRead ReadFilterResource(const char *path, ResourceShape expected, void *(*alloc)(size_t),
                                unsigned char **pixels) {
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return ResourceRead::Absent;
  unsigned char header[kResourceHeaderBytes];
  ResourceRead result = ResourceRead::Absent;
  if (std::fread(header, 1, sizeof header, f) == sizeof header && readLe32(header) == expected.width &&
      readLe32(header + 4) == expected.height && readLe32(header + 8) == expected.stride) {
    // The header matched, so expected gives the size: 512 rows of 2048 bytes make 1048576.
    const size_t bytes = static_cast<size_t>(expected.height) * static_cast<size_t>(expected.stride);
    auto *block = static_cast<unsigned char *>(alloc(bytes));
    if (block == nullptr) {
      result = ResourceRead::OutOfMemory;
    } else if (std::fread(block, 1, bytes, f) != bytes) {
      // A short file leaves result at Absent. The block is released with std::free, so alloc must
      // hand out memory that std::free accepts.
      std::free(block);
    } else {
      unmask(block, bytes);
      *pixels = block;
      result = ResourceRead::Ok;
    }
  }
  std::fclose(f);
  return result;
}

bool WriteFilterResource(const char *path, ResourceShape shape, const unsigned char *pixels) {
  // The 64-bit product keeps width * 4 from overflowing for widths above 536870911.
  if (path == nullptr || pixels == nullptr || shape.width <= 0 || shape.height <= 0 ||
      static_cast<int64_t>(shape.stride) < static_cast<int64_t>(shape.width) * 4)
    return false;
  const std::string temp = std::string(path) + ".part";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  unsigned char header[kResourceHeaderBytes];
  writeLe32(header, shape.width);
  writeLe32(header + 4, shape.height);
  writeLe32(header + 8, shape.stride);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  unsigned char row[4096];
  for (int32_t y = 0; ok && y < shape.height; ++y) {
    const unsigned char *src = pixels + static_cast<size_t>(y) * static_cast<size_t>(shape.stride);
    for (int32_t done = 0; ok && done < shape.stride;) {
      // Rows longer than the buffer go out in pieces: 10000 bytes as 4096, 4096 and 1808.
      const int32_t n = shape.stride - done < static_cast<int32_t>(sizeof row) ? shape.stride - done
                                                                               : static_cast<int32_t>(sizeof row);
      for (int32_t i = 0; i < n; ++i) row[i] = src[done + i] ^ kResourceMask;
      ok = std::fwrite(row, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
      done += n;
    }
  }
  // fclose stands first so that the file is closed even after a failed write. It can also report
  // an error from flushing buffered bytes, which must prevent the rename.
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace zorvai
