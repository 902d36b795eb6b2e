// The effect images of the resource folder, "Filter/001.bin".."007.bin".
// File layout (little-endian): int32 width, int32 height, int32 stride (bytes
// per row), then height * stride bytes of BGRA rows, each byte stored
// exclusive-or kResourceMask. Shared by the engine's reader and the tool that
// writes the shipped files, so the two always agree on the mask.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvai {

inline constexpr unsigned char kResourceMask = 0x6B;
inline constexpr int kResourceHeaderBytes = 12;

struct ResourceShape {
  int32_t width;
  int32_t height;
  int32_t stride;
};
// Every effect image but the eyelid map, and the eyelid map ("006.bin").
inline constexpr ResourceShape kResourceShape{512, 512, 2048};
inline constexpr ResourceShape kEyelidMapShape{384, 192, 1536};

enum class ResourceRead { Ok, Absent, OutOfMemory };

// Reads the effect image at path into a new block from alloc (height * stride
// bytes, mask removed). A file that cannot be opened, whose header is not
// exactly `expected` or that is shorter than its header announces is Absent;
// *pixels is set only on Ok.
ResourceRead ReadFilterResource(const char *path, ResourceShape expected, void *(*alloc)(size_t),
                                unsigned char **pixels);

// Writes pixels (shape.height rows of shape.stride bytes) as an effect image
// file. It is written beside path and renamed into place, so a failure leaves
// no partial file. True when written.
bool WriteFilterResource(const char *path, ResourceShape shape, const unsigned char *pixels);

}  // namespace zorvai
