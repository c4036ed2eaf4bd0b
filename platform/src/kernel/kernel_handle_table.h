// The stand-in's kernel handles: opaque numbers that name events. A HANDLE is never a pointer to
// the object, so a closed, forged or foreign handle is detected by the lookup instead of being
// dereferenced. Numbers are never reused within a process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kernel/event.h"
#include "tavrel/posix/winhttp.h"

namespace tavrel::kernel {

class KernelHandleTable {
  public:
    // The process's one table. It is never destroyed, so threads that still signal or wait
    // while the process exits find it intact.
    static KernelHandleTable &instance();

    // Takes shared ownership of `event` and returns its new handle. May throw std::bad_alloc.
    HANDLE add(std::shared_ptr<Event> event);

    // The event named by `handle`, or null. The caller's reference keeps the event alive after
    // the handle is closed, so a wait in progress ends normally.
    std::shared_ptr<Event> find(HANDLE handle) const;

    // Forgets `handle`; false when it names nothing.
    bool remove(HANDLE handle);

  private:
    KernelHandleTable() = default;

    mutable std::mutex mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<Event>> events_;
    uintptr_t last_number_ = 0;
};

}  // namespace tavrel::kernel
