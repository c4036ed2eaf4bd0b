#include "winhttp/handle_table.h"

namespace tavrel::standin {

HandleTable &HandleTable::instance() {
    static HandleTable table;
    return table;
}

HINTERNET HandleTable::add(std::shared_ptr<HandleObject> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t id = next_;
    objects_.emplace(id, std::move(object));
    next_ += 4;
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<HandleObject> HandleTable::find(HINTERNET handle, DWORD &error) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects_.end()) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<HandleObject> HandleTable::remove(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects_.end()) {
        return nullptr;
    }
    std::shared_ptr<HandleObject> object = std::move(it->second);
    objects_.erase(it);
    return object;
}

}  // namespace tavrel::standin
