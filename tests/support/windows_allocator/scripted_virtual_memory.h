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

    void *Reserve(size_t bytes) noexcept override;
    bool Commit(void *at, size_t bytes) noexcept override;
    void Decommit(void *at, size_t bytes) noexcept override;
    void Release(void *at, size_t bytes) noexcept override;

    bool refuseReserve = false;
    bool refuseCommit = false;

    int reserves = 0;          // calls, refused ones included
    size_t reservedBytes = 0;  // reserved now
    int releases = 0;
    int commits = 0;  // commits made
    size_t committedBytes = 0;
    int decommits = 0;
    size_t decommittedBytes = 0;

  private:
    static constexpr int kMaxRanges = 8;
    void *ranges_[kMaxRanges] = {};
};

}  // namespace tavrel::test
