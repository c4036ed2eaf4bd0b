// A table of opaque handles: a handle is a number, never an object's address, so a null,
// closed, forged or foreign handle is recognised by the lookup instead of being dereferenced.
// The table shares the ownership of each object with whoever looked it up: a handle closed
// while another thread still uses its object only drops the table's reference. Numbers are
// never reused within a process. Thread-safe.
//
// Each table hands out the numbers of its own HandleNumbering; the stand-in's two numberings
// never meet (below), so a handle of one table given to the other names nothing there.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace tavrel::handles {

// The numbers first, first + step, first + 2 * step, …
struct HandleNumbering {
    uintptr_t first;
    uintptr_t step;
};

// True when no number of `a` is a number of `b`.
constexpr bool neverMeet(HandleNumbering a, HandleNumbering b) {
    const uintptr_t apart = a.first > b.first ? a.first - b.first : b.first - a.first;
    return apart % std::gcd(a.step, b.step) != 0;
}

// HINTERNETs: multiples of 4 from 0x1000.
inline constexpr HandleNumbering kInternetHandleNumbers{0x1000, 4};
// Kernel HANDLEs: 11 modulo 16, never null and never an aligned address, so a pointer handed in
// by mistake cannot match an entry.
inline constexpr HandleNumbering kKernelHandleNumbers{0x1B, 0x10};
static_assert(neverMeet(kInternetHandleNumbers, kKernelHandleNumbers));

template <typename Handle, typename Object>
class OpaqueHandleTable {
  public:
    explicit OpaqueHandleTable(HandleNumbering numbering)
        : next_(numbering.first), step_(numbering.step) {}
    OpaqueHandleTable(const OpaqueHandleTable &) = delete;
    OpaqueHandleTable &operator=(const OpaqueHandleTable &) = delete;

    // A fresh handle for `object`. May throw std::bad_alloc; no number is used up then.
    Handle add(std::shared_ptr<Object> object) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uintptr_t number = next_;
        objects_.emplace(number, std::move(object));
        next_ += step_;
        return reinterpret_cast<Handle>(number);
    }

    // The object named by `handle`, or null. The caller's reference keeps the object alive
    // after the handle is closed, so a call in progress on it ends normally.
    std::shared_ptr<Object> find(Handle handle) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = objects_.find(reinterpret_cast<uintptr_t>(handle));
        return found == objects_.end() ? nullptr : found->second;
    }

    // Forgets `handle` and hands the table's reference to the caller, so that the last one, if
    // this is it, is dropped outside the table's lock; null when `handle` names nothing.
    std::shared_ptr<Object> remove(Handle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = objects_.find(reinterpret_cast<uintptr_t>(handle));
        if (found == objects_.end()) {
            return nullptr;
        }
        std::shared_ptr<Object> object = std::move(found->second);
        objects_.erase(found);
        return object;
    }

  private:
    mutable std::mutex mutex_;
    uintptr_t next_;
    const uintptr_t step_;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects_;
};

}  // namespace tavrel::handles
