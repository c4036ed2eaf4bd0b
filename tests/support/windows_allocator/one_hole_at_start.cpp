// For a test build of tavrel.exe (with its allocator as it ships, or with the heap alone): in a
// 32-bit process the address space is reserved down to one hole, or a few, before main runs, so
// that the program, its DLLs' later needs and the heap's blocks share those holes alone, as in a
// process whose DLLs and heaps leave a few large holes. TAVREL_TEST_HOLES_MIB names the holes'
// sizes in MiB, largest first, separated by commas ("72,16"); without it the one hole is
// 160 MiB. A 64-bit address space is too large to fill: there the program runs as it is.
#include <windows.h>

#include <cstddef>

#include "windows_allocator/one_hole.h"

namespace {

// Room for a body of 20 MiB as the heap alone holds it (its last array, the narrow copy, the wide
// copy and the callback's copy: 80 MiB) with what WinHTTP and the process need beside it, but not
// for that beside all four slots' ranges (128 MiB).
constexpr size_t kDefaultHoleBytes = size_t{160} << 20;

// The holes that TAVREL_TEST_HOLES_MIB names; 0 when it is unset or not a list of sizes.
size_t holesFromEnvironment(size_t (&holes)[tavrel::test::OneHole::kMaxHoles]) {
    char text[64];
    const DWORD length = GetEnvironmentVariableA("TAVREL_TEST_HOLES_MIB", text, sizeof text);
    if (length == 0 || length >= sizeof text) {
        return 0;
    }
    size_t count = 0;
    size_t mib = 0;
    bool digits = false;
    for (DWORD i = 0; i <= length; ++i) {
        const char c = i < length ? text[i] : ',';
        if (c >= '0' && c <= '9' && mib < 4096) {
            mib = mib * 10 + static_cast<size_t>(c - '0');
            digits = true;
        } else if (c == ',' && digits && count < tavrel::test::OneHole::kMaxHoles) {
            holes[count++] = mib << 20;
            mib = 0;
            digits = false;
        } else {
            return 0;
        }
    }
    return count;
}

struct HolesAtStart {
    HolesAtStart() {
        if (sizeof(void *) != 4) {
            return;
        }
        size_t holes[tavrel::test::OneHole::kMaxHoles] = {kDefaultHoleBytes};
        const size_t count = holesFromEnvironment(holes);
        space.leave(holes, count != 0 ? count : 1);
    }
    tavrel::test::OneHole space;
};

HolesAtStart gHolesAtStart;

}  // namespace
