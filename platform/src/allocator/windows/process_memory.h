// The process's memory, from which its operator new and delete serve every block
// (program_blocks.cpp). Each program defines these once: process_memory.cpp for
// tavrel.exe; a test program may bring a smaller one of its own.
#pragma once

#include "allocator/windows/block_routing.h"
#include "allocator/windows/large_block_slots.h"

namespace tavrel::allocator {

LargeBlockSlots &processSlots() noexcept;
const Heap &processHeap() noexcept;

}  // namespace tavrel::allocator
