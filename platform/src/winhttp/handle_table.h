// The table behind every HINTERNET (see handles/opaque_handle_table.h): a null, closed, unknown
// or wrong-kind handle is recognised instead of dereferenced. Objects are shared: a handle
// closed while the engine or a parent still uses its object only drops the table's reference.
#pragma once

#include <memory>

#include "handles/opaque_handle_table.h"
#include "tavrel/posix/winhttp.h"

namespace tavrel::winhttp {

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

using InternetHandleTable = handles::OpaqueHandleTable<HINTERNET, HandleObject>;

// The process's table of HINTERNETs, numbered apart from the kernel's handles.
InternetHandleTable &internetHandles();

// The object behind `handle`, or null with `error` set to ERROR_INVALID_HANDLE.
std::shared_ptr<HandleObject> findObject(HINTERNET handle, DWORD &error);

// The object behind `handle` as a T (T::kKind), or null with `error` set to
// ERROR_INVALID_HANDLE or ERROR_WINHTTP_INCORRECT_HANDLE_TYPE.
template <typename T>
std::shared_ptr<T> findHandle(HINTERNET handle, DWORD &error) {
    std::shared_ptr<HandleObject> object = findObject(handle, error);
    if (!object) {
        return nullptr;
    }
    if (object->kind() != T::kKind) {
        error = ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

}  // namespace tavrel::winhttp
