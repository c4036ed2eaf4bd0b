/*
 * Reserves, grows, commits, shrinks and releases address ranges through VirtualAlloc and
 * VirtualFree, walking a range larger than a granule piece by piece. inGranule cuts each walk at
 * the granules' bounds, so the later walks meet the same pieces that reserveGranulesAt made. No
 * reservation is recorded here: the caller passes back its address and current size, and that size
 * tells a single reservation from a row of granules.
 */
#include "allocator/windows/system_virtual_memory.h"

#include <windows.h>

#include <cstdint>

namespace tavrel::allocator {

namespace {

// Another thread may reserve addresses between the probe that finds a range and the granules'
// reservations; the range is then looked for again, a few times.
constexpr int kPlacementAttempts = 4;

}  // namespace

void *SystemVirtualMemory::reserve(size_t bytes) noexcept {
    if (bytes <= granuleBytes_) {
        return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    }
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        // A range with room for a start at a multiple of the granule, given back at once.
        void *probe = VirtualAlloc(nullptr, bytes + granuleBytes_, MEM_RESERVE, PAGE_NOACCESS);
        if (probe == nullptr) {
            return nullptr;
        }
        // The probe must go first, since the granules are reserved inside its addresses. With 1
        // MiB granules, a probe at 0x230000 gives a start of 0x300000; the extra granule asked for
        // covers the bytes skipped.
        VirtualFree(probe, 0, MEM_RELEASE);
        const uintptr_t address = reinterpret_cast<uintptr_t>(probe);
        char *start =
            reinterpret_cast<char *>((address + granuleBytes_ - 1) / granuleBytes_ * granuleBytes_);
        if (reserveGranulesAt(start, bytes)) {
            return start;
        }
    }
    return nullptr;
}

bool SystemVirtualMemory::extend(void *at, size_t bytes, size_t newBytes) noexcept {
    if (bytes <= granuleBytes_ || newBytes <= bytes) {
        return false;
    }
    return reserveGranulesAt(static_cast<char *>(at) + bytes, newBytes - bytes);
}

bool SystemVirtualMemory::commit(void *at, size_t bytes) noexcept {
    char *next = static_cast<char *>(at);
    char *const end = next + bytes;
    while (next != end) {
        const size_t part = inGranule(next, end);
        // On failure the parts before this one stay committed.
        if (VirtualAlloc(next, part, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            return false;
        }
        next += part;
    }
    return true;
}

void SystemVirtualMemory::decommit(void *at, size_t bytes) noexcept {
    char *next = static_cast<char *>(at);
    char *const end = next + bytes;
    while (next != end) {
        const size_t part = inGranule(next, end);
        VirtualFree(next, part, MEM_DECOMMIT);
        next += part;
    }
}

size_t SystemVirtualMemory::trim(void *at, size_t bytes, size_t keptBytes) noexcept {
    if (bytes <= granuleBytes_) {
        return bytes;  // one reservation: nothing can be given back but the whole of it
    }
    // Rounded up to whole granules: of 4 MiB in 1 MiB granules, keeping 2.5 MiB leaves 3 MiB and
    // releases the last one.
    const size_t kept = (keptBytes + granuleBytes_ - 1) / granuleBytes_ * granuleBytes_;
    if (kept >= bytes) {
        return bytes;
    }
    release(static_cast<char *>(at) + kept, bytes - kept);
    return kept;
}

void SystemVirtualMemory::release(void *at, size_t bytes) noexcept {
    char *next = static_cast<char *>(at);
    char *const end = next + bytes;
    while (next < end) {
        VirtualFree(next, 0, MEM_RELEASE);
        // A single reservation may start off a granule's bound, so it is stepped over whole;
        // stopping at the bound would pass VirtualFree an address inside it.
        next += bytes <= granuleBytes_ ? bytes : inGranule(next, end);
    }
}

bool SystemVirtualMemory::reserveGranulesAt(char *at, size_t bytes) noexcept {
    char *const end = at + bytes;
    for (char *next = at; next != end;) {
        const size_t part = inGranule(next, end);
        if (VirtualAlloc(next, part, MEM_RESERVE, PAGE_NOACCESS) == nullptr) {
            // Undoes only the granules before `next`; the refused one was never ours.
            release(at, static_cast<size_t>(next - at));
            return false;
        }
        next += part;
    }
    return true;
}

size_t SystemVirtualMemory::inGranule(const char *at, const char *end) const noexcept {
    const uintptr_t address = reinterpret_cast<uintptr_t>(at);
    // At a bound this is a whole granule, never zero, so the walks advance.
    const size_t toBound = granuleBytes_ - address % granuleBytes_;
    const size_t left = static_cast<size_t>(end - at);
    return toBound < left ? toBound : left;
}

}  // namespace tavrel::allocator
