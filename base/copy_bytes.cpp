// A byte copy through the C library.
#include "base/copy_bytes.h"

#include <cstring>

namespace zandrel {

void CopyBytes(void* to, const void* from, std::size_t count) { std::memcpy(to, from, count); }

}  // namespace zandrel
