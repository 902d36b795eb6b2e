// The export boundary. Inside the libraries working memory comes from the
// standard containers and a failed allocation throws; every exported function
// runs its body through guarded(), which turns that failure into
// ERR_OUT_OF_MEMORY. Bodies allocate before they write to the caller's
// buffers, so a failed call leaves them as they were.
#pragma once

#include <new>

#include "zorv/status.h"

namespace zorv {

// The boundary of an export that tells a failure another way than by a status
// of ours: a null handle, false, or a platform layer's own code.
template <class R, class F>
R guardedOr(R onOutOfMemory, F &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return onOutOfMemory;
  }
}

// The boundary of an export that returns a status.
template <class F>
int guarded(F &&body) noexcept {
  return guardedOr<int>(ERR_OUT_OF_MEMORY, static_cast<F &&>(body));
}

// The status of a call whose other failures the caller passes over (a
// network that is not loaded leaves its buffer as it was, and the work goes
// on): ERR_OUT_OF_MEMORY is thrown on as std::bad_alloc, so that the
// caller's boundary reports it instead of a result with a step missing.
inline int throwIfOutOfMemory(int status) {
  if (status == ERR_OUT_OF_MEMORY) throw std::bad_alloc();
  return status;
}

// The same for the base library's exponential blurs and their high-passes,
// which report a failed allocation as status 2.
inline int throwIfBlurOutOfMemory(int status) {
  constexpr int kBlurNoMemory = 2;
  if (status == kBlurNoMemory) throw std::bad_alloc();
  return status;
}

}  // namespace zorv
