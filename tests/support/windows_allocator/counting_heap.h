// A heap for the slots' tests: the C runtime's malloc and free, counted, with refusals on
// request.
#pragma once

#include "allocator/windows/block_routing.h"

namespace tavrel::test {

struct HeapCounts {
    int allocations = 0;  // served
    int releases = 0;
    int refusals = 0;
    int refuseNext = 0;  // how many of the next requests the heap refuses, as if out of room
};

// The counts are the test process's: each case runs in a process of its own.
HeapCounts &countingHeapCounts();
const allocator::Heap &countingHeap();

}  // namespace tavrel::test
