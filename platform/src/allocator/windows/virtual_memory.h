// The virtual memory services that the large-block slots are built on: the system's in the
// program (system_virtual_memory.h), scripted ones in tests.
#pragma once

#include <cstddef>

namespace tavrel::allocator {

class VirtualMemory {
  public:
    // The unit of reservations: Reserve, Extend and Trim work in multiples of it.
    virtual size_t GranuleBytes() const noexcept = 0;
    // Reserves `bytes` of address space, no memory; null when refused.
    virtual void *Reserve(size_t bytes) noexcept = 0;
    // Makes a reservation of `bytes` at `at` one of `newBytes` by reserving the addresses that
    // follow it; false, with the reservation as it was, when they are not free.
    virtual bool Extend(void *at, size_t bytes, size_t newBytes) noexcept = 0;
    // Commits [at, at + bytes) inside a reservation, readable and writable; false when refused.
    virtual bool Commit(void *at, size_t bytes) noexcept = 0;
    // Gives the memory of [at, at + bytes) back; the addresses stay reserved.
    virtual void Decommit(void *at, size_t bytes) noexcept = 0;
    // Gives back what it can of a reservation of `bytes` at `at` beyond its first `keptBytes`:
    // the addresses too, with whatever memory was committed there. Returns the reservation's
    // size afterwards, at least `keptBytes`; the reservation is then that large.
    virtual size_t Trim(void *at, size_t bytes, size_t keptBytes) noexcept = 0;
    // Gives back the whole reservation of `bytes` at `at` (as Reserve or Trim left it): its
    // addresses too.
    virtual void Release(void *at, size_t bytes) noexcept = 0;

  protected:
    // Never destroyed through this interface; trivial, so that a process-wide implementation
    // outlives every block (the process's memory is not torn down while it runs).
    ~VirtualMemory() = default;
};

}  // namespace tavrel::allocator
