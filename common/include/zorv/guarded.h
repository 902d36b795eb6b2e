// The export boundary. Inside the libraries working memory comes from the
// standard containers and a failed allocation throws; every exported function
// runs its body through guarded(), which turns that failure into
// ERR_OUT_OF_MEMORY. Bodies allocate before they write to the caller's
// buffers, so a failed call leaves them as they were.
#pragma once

#include <new>

#include "ZorvBase.h"

namespace zorv {

template <class F>
int guarded(F &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return ERR_OUT_OF_MEMORY;
  }
}

// The same for a family whose documented status for a failed allocation is
// its own code rather than ERR_OUT_OF_MEMORY.
template <class F>
int guarded(int outOfMemory, F &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return outOfMemory;
  }
}

}  // namespace zorv
