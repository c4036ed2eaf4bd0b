// The system's virtual memory: VirtualAlloc and VirtualFree.
#pragma once

#include <cstddef>

#include "allocator/windows/virtual_memory.h"

namespace tavrel::allocator {

// Reservations made here hold the process's large blocks until the slots give them back
// (large_block_slots.h), or end with the process.
//
// A reservation larger than a granule is made of adjacent reservations of a granule each, from
// an address that is a multiple of the granule, so that it can grow by the granules that follow
// it (extend) and give back those beyond a block in use (trim): the system releases only whole
// reservations. A reservation of one granule or less is one reservation, which neither grows
// nor shrinks. Commits and decommits are split at the granules' bounds, since the system makes
// neither across two reservations.
class SystemVirtualMemory final : public VirtualMemory {
  public:
    // `granuleBytes`: a multiple of the system's allocation granularity, 64 KiB.
    explicit constexpr SystemVirtualMemory(size_t granuleBytes) noexcept
        : granuleBytes_(granuleBytes) {}

    size_t granuleBytes() const noexcept override { return granuleBytes_; }
    void *reserve(size_t bytes) noexcept override;
    bool extend(void *at, size_t bytes, size_t newBytes) noexcept override;
    bool commit(void *at, size_t bytes) noexcept override;
    void decommit(void *at, size_t bytes) noexcept override;
    size_t trim(void *at, size_t bytes, size_t keptBytes) noexcept override;
    void release(void *at, size_t bytes) noexcept override;

  private:
    // Reserves `bytes` in granules from `at`; false, with nothing reserved, when an address of
    // the range was taken.
    bool reserveGranulesAt(char *at, size_t bytes) noexcept;
    // The bytes from `at` to the end of its granule, or to `end` when that comes first.
    size_t inGranule(const char *at, const char *end) const noexcept;

    size_t granuleBytes_;
};

}  // namespace tavrel::allocator
