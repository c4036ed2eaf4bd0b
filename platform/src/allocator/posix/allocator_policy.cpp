// A client gathers a body by allocating, for each read, an array as large as the body so far,
// then freeing the previous body and the chunk; on one contiguous heap each such array fits the
// hole the previous ones left, so each page is faulted in once and reused. glibc's defaults
// defeat this: large arrays get mappings of their own, unmapped when freed, and the
// notification thread allocates from an arena of its own. So: one arena, large arrays from the
// heap, and free space above the highest array given back beyond kTrimBytes. Set before main,
// before any thread exists; each setting is advice (if refused, only speed suffers).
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
