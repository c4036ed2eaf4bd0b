// The system's virtual memory: VirtualAlloc and VirtualFree.
#pragma once

#include "allocator/windows/virtual_memory.h"

namespace tavrel::allocator {

// Reservations made here hold the process's large blocks until the slots give them back
// (large_block_slots.h), or end with the process.
class SystemVirtualMemory final : public VirtualMemory {
  public:
    void *Reserve(size_t bytes) noexcept override;
    bool Commit(void *at, size_t bytes) noexcept override;
    void Decommit(void *at, size_t bytes) noexcept override;
    void Release(void *at, size_t bytes) noexcept override;
};

}  // namespace tavrel::allocator
