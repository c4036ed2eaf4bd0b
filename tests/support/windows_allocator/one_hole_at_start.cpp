// For a test build of tavrel.exe with its allocator as it ships: in a 32-bit process the address
// space is reserved down to one hole before main runs, so that the program, its DLLs' later needs
// and the heap's blocks share that hole alone, as in a process whose DLLs and heaps leave one large
// hole. A 64-bit address space is too large to fill: there the program runs as it is.
#include <cstddef>

#include "windows_allocator/one_hole.h"

namespace {

// Room for a body of 20 MiB as the heap alone holds it (its last array, the narrow copy, the wide
// copy and the callback's copy: 80 MiB) with what WinHTTP and the process need beside it, but not
// for that beside all four slots' ranges (128 MiB).
constexpr size_t kHoleBytes = size_t{160} << 20;

struct OneHoleAtStart {
    OneHoleAtStart() {
        if (sizeof(void *) == 4) {
            hole.Leave(kHoleBytes);
        }
    }
    tavrel::test::OneHole hole;
};

OneHoleAtStart gOneHoleAtStart;

}  // namespace
