// The table behind every HINTERNET: a handle is an opaque number, never an object's address,
// so a null, closed, unknown or wrong-kind handle is recognised instead of dereferenced.
// Objects are shared: a handle closed while the engine or a parent still uses its object only
// drops the table's reference.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "tavrel/posix/winhttp.h"

namespace tavrel::standin {

enum class HandleKind { Session, Connection, Request };

class HandleObject {
  public:
    explicit HandleObject(HandleKind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject &) = delete;
    HandleObject &operator=(const HandleObject &) = delete;

    HandleKind kind() const { return kind_; }

  private:
    const HandleKind kind_;
};

class HandleTable {
  public:
    static HandleTable &instance();

    // A fresh handle for `object`; numbers are never reused within a process.
    HINTERNET add(std::shared_ptr<HandleObject> object);
    // The object behind `handle`, or null with `error` set to ERROR_INVALID_HANDLE.
    std::shared_ptr<HandleObject> find(HINTERNET handle, DWORD &error) const;
    // Takes the object out of the table; null when the handle is not (or no longer) in it.
    std::shared_ptr<HandleObject> remove(HINTERNET handle);

  private:
    mutable std::mutex mutex_;
    uintptr_t next_ = 0x1000;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> objects_;
};

// The object behind `handle` as a T (T::kKind), or null with `error` set to
// ERROR_INVALID_HANDLE or ERROR_WINHTTP_INCORRECT_HANDLE_TYPE.
template <typename T>
std::shared_ptr<T> findHandle(HINTERNET handle, DWORD &error) {
    std::shared_ptr<HandleObject> object = HandleTable::instance().find(handle, error);
    if (!object) {
        return nullptr;
    }
    if (object->kind() != T::kKind) {
        error = ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

}  // namespace tavrel::standin
