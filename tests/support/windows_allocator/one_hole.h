// Reservations over every free range of a process's address space but one hole (or a few), as a
// 32-bit process whose DLLs and heaps leave the heap a few large holes finds it. For the
// allocator's tests (tests/allocator/windows/): nothing is asked of the heap while the space is
// being filled.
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
    bool leave(size_t holeBytes) { return leave(&holeBytes, 1); }

    // The same with `count` holes, reserved in the order given (the first one largest, so that
    // the others do not cut it out of the one range that could hold it).
    bool leave(const size_t *holeBytes, size_t count) {
        void *holes[kMaxHoles] = {};
        bool made = count <= kMaxHoles;
        for (size_t i = 0; made && i < count; ++i) {
            holes[i] = VirtualAlloc(nullptr, holeBytes[i], MEM_RESERVE, PAGE_NOACCESS);
            made = holes[i] != nullptr;
            // A reservation right behind the hole, kept, so that the next hole cannot be its
            // neighbour and the two become one range when they are given back.
            if (made && count_ < kMaxRanges) {
                void *end = static_cast<char *>(holes[i]) + holeBytes[i];
                void *guard = VirtualAlloc(end, kGranularity, MEM_RESERVE, PAGE_NOACCESS);
                ranges_[count_] = guard;
                count_ += guard != nullptr ? 1 : 0;
            }
        }
        if (made) {
            fill();
        }
        for (void *hole : holes) {
            if (hole != nullptr) {
                VirtualFree(hole, 0, MEM_RELEASE);
            }
        }
        return made && count_ < kMaxRanges;
    }

    static constexpr size_t kMaxHoles = 4;

  private:
    void fill() {
        for (size_t bytes = size_t{1} << 30; bytes >= kGranularity; bytes /= 2) {
            while (count_ < kMaxRanges) {
                void *range = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
                if (range == nullptr) {
                    break;
                }
                ranges_[count_++] = range;
            }
        }
    }

    static constexpr size_t kGranularity = 64 * 1024;  // of every reservation's address
    static constexpr size_t kMaxRanges = 8192;
    void *ranges_[kMaxRanges] = {};
    size_t count_ = 0;
};

}  // namespace tavrel::test
