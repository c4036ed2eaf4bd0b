// The virtual memory services that the large-block slots are built on: the system's in the
// program (system_virtual_memory.h), scripted ones in tests.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

class VirtualMemory {
  public:
    // Reserves `bytes` of address space, no memory; null when refused.
    virtual void *Reserve(size_t bytes) noexcept = 0;
    // Commits [at, at + bytes) inside a reservation, readable and writable; false when refused.
    virtual bool Commit(void *at, size_t bytes) noexcept = 0;
    // Gives the memory of [at, at + bytes) back; the addresses stay reserved.
    virtual void Decommit(void *at, size_t bytes) noexcept = 0;
    // Gives back the whole reservation that Reserve(bytes) made at `at`: its addresses too.
    virtual void Release(void *at, size_t bytes) noexcept = 0;

  protected:
    // Never destroyed through this interface; trivial, so that a process-wide implementation
    // outlives every block (the process's memory is not torn down while it runs).
    ~VirtualMemory() = default;
};

}  // namespace tavrel::allocator
