#include "allocator/windows/system_virtual_memory.h"

#include <windows.h>

namespace tavrel::allocator {

void *SystemVirtualMemory::Reserve(size_t bytes) noexcept {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool SystemVirtualMemory::Commit(void *at, size_t bytes) noexcept {
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void SystemVirtualMemory::Decommit(void *at, size_t bytes) noexcept {
    VirtualFree(at, bytes, MEM_DECOMMIT);
}

void SystemVirtualMemory::Release(void *at, size_t) noexcept {
    VirtualFree(at, 0, MEM_RELEASE);
}

}  // namespace tavrel::allocator
