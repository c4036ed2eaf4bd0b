// The event calls of the kernel interface. Only events are kernel handles here: WinHTTP handles
// belong to WinHttpCloseHandle, and CloseHandle on one fails with ERROR_INVALID_HANDLE.
#include <memory>
#include <new>

#include "kernel/event.h"
#include "kernel/kernel_handle_table.h"
#include "tavrel/posix/winhttp.h"

using tavrel::kernel::Event;
using tavrel::kernel::kernelHandles;

// Named events (shared between processes) and security attributes are not supported: either
// one fails with ERROR_INVALID_PARAMETER rather than silently giving a private event.
extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName) {
    if (lpEventAttributes != nullptr || lpName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        return kernelHandles().add(
            std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return nullptr;
}

extern "C" BOOL WINAPI SetEvent(HANDLE hEvent) {
    try {
        std::shared_ptr<Event> event = kernelHandles().find(hEvent);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        event->set();
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    try {
        // The reference held here keeps the event alive if another thread closes the handle
        // during the wait.
        std::shared_ptr<Event> event = kernelHandles().find(hHandle);
        if (!event) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        return event->wait(dwMilliseconds, dwMilliseconds == INFINITE) ? WAIT_OBJECT_0
                                                                       : WAIT_TIMEOUT;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WAIT_FAILED;
    }
}

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    try {
        if (!kernelHandles().remove(hObject)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
