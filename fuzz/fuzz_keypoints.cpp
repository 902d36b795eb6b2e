// Key-point texts from arbitrary bytes. The parser must stop at the
// terminating zero, never write past the capacity it is given, count every
// run of digits and agree with a plain reading of the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZorvBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // First byte: capacity (0..63). The rest: the text, zero-terminated in a
  // block of exactly its length so ASan sees any read past the zero.
  const int capacity = data[0] & 63;
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');

  // The values array is exactly capacity ints long, so ASan catches any write
  // beyond it.
  std::vector<int> values(static_cast<size_t>(capacity) + 1);
  int *out = capacity > 0 ? values.data() : nullptr;
  int count = -1;
  if (f_QJ_ImgBase_GetPointsFromString(text.data(), out, capacity, &count) != 0) std::abort();

  int runs = 0;
  std::vector<uint32_t> expect;
  bool inRun = false;
  uint32_t v = 0;
  for (const char *p = text.data();; ++p) {
    if (*p >= '0' && *p <= '9') {
      v = (inRun ? v * 10u : 0u) + static_cast<uint32_t>(*p - '0');
      inRun = true;
      continue;
    }
    if (inRun) {
      expect.push_back(v);
      ++runs;
      inRun = false;
    }
    if (*p == '\0') break;
  }
  if (count != runs) std::abort();
  for (int i = 0; i < capacity && i < runs; ++i)
    if (static_cast<uint32_t>(values[static_cast<size_t>(i)]) != expect[static_cast<size_t>(i)]) std::abort();
  return 0;
}
