// String helpers that return malloc'ed strings to the caller.
#include "files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Joins up to three strings into one new block; NULL when out of memory or
// when a part is NULL.
char *join(const char *a, const char *b, const char *c) {
  if (a == nullptr || b == nullptr || c == nullptr) return nullptr;
  const size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  char *out = static_cast<char *>(std::malloc(la + lb + lc + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb);
  std::memcpy(out + la + lb, c, lc);
  out[la + lb + lc] = '\0';
  return out;
}
}  // namespace

extern "C" {
ZORV_API char *f_QJ_ImgBase_GetStrCat(const char *first, const char *second) { return join(first, second, ""); }

ZORV_API char *f_QJ_ImgBase_GetNumSavePath(const char *prefix, int number, const char *suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  return join(prefix, digits, suffix);
}
}
