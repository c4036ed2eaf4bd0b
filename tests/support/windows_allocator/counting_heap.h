// A heap for the slots' tests: the C runtime's malloc and free, counted.
#pragma once

#include "allocator/windows/block_routing.h"

namespace tavrel::test {

struct HeapCounts {
    int allocations = 0;
    int releases = 0;
};

// The counts are the test process's: each case runs in a process of its own.
HeapCounts &CountingHeapCounts();
const allocator::Heap &CountingHeap();

}  // namespace tavrel::test
