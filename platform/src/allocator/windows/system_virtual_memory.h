// The system's virtual memory: VirtualAlloc and VirtualFree.
#pragma once

#include "allocator/windows/virtual_memory.h"

namespace tavrel::allocator {

// Reservations made here are never released by the program: they hold the process's large
// blocks for as long as it runs, and end with it.
class SystemVirtualMemory final : public VirtualMemory {
  public:
    void *Reserve(size_t bytes) noexcept override;
    bool Commit(void *at, size_t bytes) noexcept override;
    void Decommit(void *at, size_t bytes) noexcept override;
};

}  // namespace tavrel::allocator
