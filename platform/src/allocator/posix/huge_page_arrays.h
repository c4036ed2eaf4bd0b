// The Linux program's operator new and delete (allocator/replacement_operators.h), over malloc: a
// block from kLargeBlockBytes on is advised for huge pages before its first touch, and from
// memory::kLargeRangeBytes on has its pages given at once (this program writes every large array
// whole right after). Under ASan/TSan the tools' operators stay; valgrind puts its own in place.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

// Below a huge page a block cannot fill one itself, but its advice reaches to the end of the
// heap, where the next blocks of a growing body are carved; smaller blocks stay on small pages.
constexpr size_t kLargeBlockBytes = size_t{256} << 10;

}  // namespace tavrel::allocator
