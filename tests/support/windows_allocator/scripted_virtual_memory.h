// Virtual memory for the slots' tests: the system's, counted, with refusals on request. It owns
// the ranges it reserves and releases those still reserved when destroyed, after the slots over
// them are done.
#pragma once

#include <cstddef>

#include "allocator/windows/virtual_memory.h"

namespace tavrel::test {

class ScriptedVirtualMemory final : public allocator::VirtualMemory {
  public:
    ScriptedVirtualMemory() = default;
    ~ScriptedVirtualMemory();
    ScriptedVirtualMemory(const ScriptedVirtualMemory &) = delete;
    ScriptedVirtualMemory &operator=(const ScriptedVirtualMemory &) = delete;

    size_t granuleBytes() const noexcept override { return scriptedGranuleBytes; }
    void *reserve(size_t bytes) noexcept override;
    // Grows nothing: a slot whose range is too small moves.
    bool extend(void *, size_t, size_t) noexcept override { return false; }
    bool commit(void *at, size_t bytes) noexcept override;
    void decommit(void *at, size_t bytes) noexcept override;
    // Counts the bytes given back as a system of page-sized granules would give them, and keeps
    // the addresses reserved until release, which gives back the whole range.
    size_t trim(void *at, size_t bytes, size_t keptBytes) noexcept override;
    void release(void *at, size_t bytes) noexcept override;

    // Larger than any slot unless a test says otherwise: each slot then reserves its whole range.
    size_t scriptedGranuleBytes = size_t{1} << 30;
    bool refuseReserve = false;
    bool refuseCommit = false;

    int reserves = 0;          // calls, refused ones included
    size_t reservedBytes = 0;  // reserved now
    int releases = 0;
    int trims = 0;    // trims that gave bytes back
    int commits = 0;  // commits made
    size_t committedBytes = 0;
    int decommits = 0;
    size_t decommittedBytes = 0;

  private:
    static constexpr int kMaxRanges = 8;
    void *ranges_[kMaxRanges] = {};
};

}  // namespace tavrel::test
