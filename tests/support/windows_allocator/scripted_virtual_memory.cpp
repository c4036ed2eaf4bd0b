/*
 * Passes reservations, commits and releases on to the system and counts them, refusing where a
 * flag says so. Reserved ranges are held in a fixed table from reserve until release, and the
 * destructor gives back what is left in it.
 */
#include "windows_allocator/scripted_virtual_memory.h"

#include <windows.h>

namespace tavrel::test {

ScriptedVirtualMemory::~ScriptedVirtualMemory() {
    for (void *range : ranges_) {
        if (range != nullptr) {
            VirtualFree(range, 0, MEM_RELEASE);
        }
    }
}

void *ScriptedVirtualMemory::reserve(size_t bytes) noexcept {
    ++reserves;
    void **empty = nullptr;
    for (void *&range : ranges_) {
        empty = empty == nullptr && range == nullptr ? &range : empty;
    }
    // A full table refuses like the flag does, as a range without an entry would never be given
    // back.
    if (refuseReserve || empty == nullptr) {
        return nullptr;
    }
    *empty = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    reservedBytes += *empty != nullptr ? bytes : 0;
    return *empty;
}

bool ScriptedVirtualMemory::commit(void *at, size_t bytes) noexcept {
    if (refuseCommit || VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return false;
    }
    ++commits;
    committedBytes += bytes;
    return true;
}

void ScriptedVirtualMemory::decommit(void *at, size_t bytes) noexcept {
    VirtualFree(at, bytes, MEM_DECOMMIT);
    ++decommits;
    decommittedBytes += bytes;
}

size_t ScriptedVirtualMemory::trim(void *, size_t bytes, size_t keptBytes) noexcept {
    if (keptBytes >= bytes) {
        return bytes;
    }
    ++trims;
    // Trimming 1 MiB to 256 KiB takes 768 KiB off here, so release must then be passed the kept
    // 256 KiB for the count to return to 0.
    reservedBytes -= bytes - keptBytes;
    return keptBytes;
}

void ScriptedVirtualMemory::release(void *at, size_t bytes) noexcept {
    for (void *&range : ranges_) {
        if (range == at) {
            VirtualFree(at, 0, MEM_RELEASE);
            range = nullptr;
            ++releases;
            reservedBytes -= bytes;
        }
    }
}

}  // namespace tavrel::test
