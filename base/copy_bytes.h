// A byte copy that always goes through the C library's memcpy.
#pragma once

#include <cstddef>

namespace zandrel {

// Copies `count` bytes. Out of line on purpose: the compiler expands a memcpy of a constant
// size into a slow string instruction; the library's copy is chosen for the processor.
void CopyBytes(void* to, const void* from, std::size_t count);

}  // namespace zandrel
