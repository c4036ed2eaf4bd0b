// The virtual memory services that the large-block slots are built on: the system's in the
// program (system_virtual_memory.h), scripted ones in tests.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

class VirtualMemory {
  public:
    // The unit of reservations: reserve, extend and trim work in multiples of it.
    virtual size_t granuleBytes() const noexcept = 0;
    // Reserves `bytes` of address space, no memory; null when refused.
    virtual void *reserve(size_t bytes) noexcept = 0;
    // Makes a reservation of `bytes` at `at` one of `newBytes` by reserving the addresses that
    // follow it; false, with the reservation as it was, when they are not free.
    virtual bool extend(void *at, size_t bytes, size_t newBytes) noexcept = 0;
    // Commits [at, at + bytes) inside a reservation, readable and writable; false when refused.
    virtual bool commit(void *at, size_t bytes) noexcept = 0;
    // Gives the memory of [at, at + bytes) back; the addresses stay reserved.
    virtual void decommit(void *at, size_t bytes) noexcept = 0;
    // Gives back what it can of a reservation of `bytes` at `at` beyond its first `keptBytes`:
    // the addresses too, with whatever memory was committed there. Returns the reservation's
    // size afterwards, at least `keptBytes`; the reservation is then that large.
    virtual size_t trim(void *at, size_t bytes, size_t keptBytes) noexcept = 0;
    // Gives back the whole reservation of `bytes` at `at` (as reserve or trim left it): its
    // addresses too.
    virtual void release(void *at, size_t bytes) noexcept = 0;

  protected:
    // Never destroyed through this interface; trivial, so that a process-wide implementation
    // outlives every block (the process's memory is not torn down while it runs).
    ~VirtualMemory() = default;
};

}  // namespace tavrel::allocator
