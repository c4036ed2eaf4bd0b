#include "kernel/kernel_handle_table.h"

#include <utility>

namespace tavrel::kernel {

namespace {
// Handle values are (number << 4) | kTag: never null, never an aligned address, so a pointer
// handed in by mistake cannot match an entry.
constexpr uintptr_t kTag = 0xB;
constexpr int kTagBits = 4;
}  // namespace

KernelHandleTable &KernelHandleTable::instance() {
    static KernelHandleTable *const table = new KernelHandleTable();
    return *table;
}

HANDLE KernelHandleTable::add(std::shared_ptr<Event> event) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t value = ((last_number_ + 1) << kTagBits) | kTag;
    events_.emplace(value, std::move(event));
    ++last_number_;
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Event> KernelHandleTable::find(HANDLE handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = events_.find(reinterpret_cast<uintptr_t>(handle));
    return found == events_.end() ? nullptr : found->second;
}

bool KernelHandleTable::remove(HANDLE handle) {
    std::shared_ptr<Event> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = events_.find(reinterpret_cast<uintptr_t>(handle));
        if (found == events_.end()) {
            return false;
        }
        released = std::move(found->second);
        events_.erase(found);
    }
    // The last reference, if this is it, is dropped outside the table's lock.
    return true;
}

}  // namespace tavrel::kernel
