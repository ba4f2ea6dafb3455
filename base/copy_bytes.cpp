// A byte copy through the C library.
#include "base/copy_bytes.h"

#include <cstring>

namespace zandrel {

// Kept out of line and unspecialised even by whole-program optimisation, which would
// otherwise see the callers' constant size again.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
void CopyBytes(void* to, const void* from, std::size_t count) {
  std::memcpy(to, from, count);
}

}  // namespace zandrel
