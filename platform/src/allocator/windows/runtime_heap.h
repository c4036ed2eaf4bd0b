// The C runtime's heap, as the heap behind the large-block slots (block_routing.h): its blocks
// aligned as operator new's must be.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

// Null when out of memory, and for a size that no process could be given whole; a block goes
// back through runtimeRelease alone.
void *runtimeAllocate(size_t bytes) noexcept;
void runtimeRelease(void *block) noexcept;

}  // namespace tavrel::allocator
