// glibc's heap for a client that gathers a body in ever larger arrays, each freed as the next
// comes: one arena, large arrays from the heap (not from mappings that come back as fresh pages
// each time), and free space above the highest array given back beyond kTrimBytes. Set before
// main, before any thread exists; each setting is advice.
#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

constexpr int kTrimBytes = 64 << 20;

const bool kAllocatorPolicy = [] {
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, kTrimBytes);
    return true;
}();

}  // namespace
#endif
