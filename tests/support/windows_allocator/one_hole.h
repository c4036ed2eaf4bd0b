// Reservations over every free range of a process's address space but one hole, as a 32-bit
// process whose DLLs and heaps leave the heap one large hole finds it. For the allocator's tests
// (tests/allocator/windows/): nothing is asked of the heap while the space is being filled.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tavrel::test {

class OneHole {
  public:
    constexpr OneHole() = default;
    OneHole(const OneHole &) = delete;
    OneHole &operator=(const OneHole &) = delete;
    ~OneHole() {
        for (size_t i = 0; i < count_; ++i) {
            VirtualFree(ranges_[i], 0, MEM_RELEASE);
        }
    }

    // Reserves a range of `holeBytes`, then every free range of 64 KiB or more, largest first,
    // then gives the first range back: it is the one hole left. False when there was no room
    // for the hole, or too many ranges to hold.
    bool Leave(size_t holeBytes) {
        void *hole = VirtualAlloc(nullptr, holeBytes, MEM_RESERVE, PAGE_NOACCESS);
        if (hole == nullptr) {
            return false;
        }
        for (size_t bytes = size_t{1} << 30; bytes >= 64 * 1024; bytes /= 2) {
            while (count_ < kMaxRanges) {
                void *range = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
                if (range == nullptr) {
                    break;
                }
                ranges_[count_++] = range;
            }
        }
        VirtualFree(hole, 0, MEM_RELEASE);
        return count_ < kMaxRanges;
    }

  private:
    static constexpr size_t kMaxRanges = 8192;
    void *ranges_[kMaxRanges] = {};
    size_t count_ = 0;
};

}  // namespace tavrel::test
