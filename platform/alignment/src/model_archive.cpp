/*
 * Walks the 512-byte headers of a tar stream from the front, checking each one's checksum before
 * trusting its size to reach the next, and reports where the wanted member's bytes lie without
 * reading them.
 */
#include "model_archive.h"

#include <cstring>

namespace zorv::alignment {
namespace {

// Parses a NUL- or space-terminated octal field.
bool parseOctal(const char *field, size_t len, uint64_t &out) {
  out = 0;
  size_t i = 0;
  while (i < len && field[i] == ' ') ++i;
  bool any = false;
  for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (out > (UINT64_MAX >> 3)) return false;
    out = (out << 3) | static_cast<uint64_t>(field[i] - '0');
    any = true;
  }
  return any && (i == len || field[i] == '\0' || field[i] == ' ');
}

}  // namespace

bool findTarMember(std::istream &in, uint64_t archiveSize, const std::string &name, TarMember &out) {
  char header[512];
  uint64_t pos = 0;
  while (pos + 512 <= archiveSize) {
    // A fail bit left on the stream by an earlier read would make seekg do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(header, 512)) return false;
    if (header[0] == '\0') return false;  // end-of-archive block
    // The header checksum counts its own field as spaces.
    uint64_t stored = 0;
    if (!parseOctal(header + 148, 8, stored)) return false;
    uint64_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32u : static_cast<unsigned char>(header[i]);
    if (sum != stored) return false;
    uint64_t size = 0;
    if (!parseOctal(header + 124, 12, size)) return false;
    const uint64_t data = pos + 512;
    // The loop condition keeps data within archiveSize, so this subtraction cannot wrap.
    if (size > archiveSize - data) return false;
    std::string memberName(header, strnlen(header, 100));
    // Only with this exact magic are the bytes at 345 taken as a path prefix, joined to the name
    // by a slash.
    if (std::memcmp(header + 257, "ustar\0", 6) == 0 && header[345] != '\0')
      memberName = std::string(header + 345, strnlen(header + 345, 155)) + "/" + memberName;
    const char type = header[156];
    if ((type == '0' || type == '\0') && memberName == name) {
      out.offset = data;
      out.size = size;
      return true;
    }
    // Member data is padded to whole blocks: a size of 513 advances 1024 bytes, a size of 0 none.
    pos = data + ((size + 511) / 512) * 512;
  }
  return false;
}

}  // namespace zorv::alignment
