// A client gathers a body by allocating, for each read, an array as large as the body so far,
// then freeing the previous body and the chunk just read; the next chunk is then as large as
// those two together, and the copies made at the end of the body are as large as the body. On
// one contiguous heap every such array fits the hole that the arrays freed just before it left,
// so each page is faulted in once and reused from then on. glibc's defaults defeat this: arrays
// above a (moving) threshold get mappings of their own, which are unmapped when freed and come
// back as fresh pages that the kernel must fault in and zero again; and the notification thread,
// which makes all of the client's arrays, allocates from an arena of its own whose heaps are
// capped and fall back to such mappings. So: one arena, large arrays from the heap, and free
// space above the highest array in use given back once it exceeds kTrimBytes.
//
// The settings are made while the program's objects are initialised, before main and before any
// thread exists, in every program that links this policy.
#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr int kTrimBytes = 64 << 20;
// Address space (not memory) reserved above the highest array whenever the heap grows, so the
// huge-page advice given for one large array (see huge_page_arrays.h) already covers the start
// of the next one, including the bookkeeping malloc writes there before the array is returned.
constexpr int kTopPadBytes = 32 << 20;

struct AllocatorPolicy {
    AllocatorPolicy() {
#if defined(__GLIBC__)
        // Each setting is advice: if glibc refuses one, the defaults stay and only speed suffers.
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, kTrimBytes);
        mallopt(M_TOP_PAD, kTopPadBytes);
#endif
    }
};

const AllocatorPolicy kAllocatorPolicy;

}  // namespace
