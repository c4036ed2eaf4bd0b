/*
 * Passes reserve, commit and decommit on to the Windows calls and counts them, holding the
 * reserved range until the destructor releases it.
 */
#include "windows_allocator/scripted_virtual_memory.h"

#include <windows.h>

namespace tavrel::test {

ScriptedVirtualMemory::~ScriptedVirtualMemory() {
    if (range_ != nullptr) {
        VirtualFree(range_, 0, MEM_RELEASE);
    }
}

void *ScriptedVirtualMemory::Reserve(size_t bytes) noexcept {
    ++reserves;
    // A second reservation also gets null, as range_ can hold one range.
    if (refuseReserve || range_ != nullptr) {
        return nullptr;
    }
    range_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
    return range_;
}

bool ScriptedVirtualMemory::Commit(void *at, size_t bytes) noexcept {
    // A refused or failed commit leaves both commit counters unchanged.
    if (refuseCommit || VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return false;
    }
    ++commits;
    committedBytes += bytes;
    return true;
}

void ScriptedVirtualMemory::Decommit(void *at, size_t bytes) noexcept {
    VirtualFree(at, bytes, MEM_DECOMMIT);
    ++decommits;
    decommittedBytes += bytes;
}

}  // namespace tavrel::test
