// Saturating arithmetic shared by the pixel loops. Range limits of any other
// kind are std::clamp.
#pragma once

#include <algorithm>
#include <type_traits>

namespace zorv {

// An integer result brought into the byte range 0..255.
template <class T>
constexpr int saturateByte(T v) noexcept {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "a signed integer result");
  return static_cast<int>(std::clamp<T>(v, 0, 255));
}

}  // namespace zorv
