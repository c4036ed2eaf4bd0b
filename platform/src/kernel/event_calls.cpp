// The event calls of the kernel interface. Only events are kernel handles here: WinHTTP handles
// belong to WinHttpCloseHandle, and CloseHandle on one fails with ERROR_INVALID_HANDLE.
#include <memory>

#include "kernel/event.h"
#include "kernel/kernel_call.h"
#include "kernel/kernel_handle_table.h"
#include "tavrel/posix/winhttp.h"

using tavrel::kernel::Event;
using tavrel::kernel::failWith;
using tavrel::kernel::kernelCall;
using tavrel::kernel::kernelHandles;

// Named events (shared between processes) and security attributes are not supported: either
// one fails with ERROR_INVALID_PARAMETER rather than silently giving a private event.
extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName) {
    if (lpEventAttributes != nullptr || lpName != nullptr) {
        return failWith<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    }
    return kernelCall<HANDLE>(nullptr, [&] {
        return kernelHandles().add(
            std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
    });
}

extern "C" BOOL WINAPI SetEvent(HANDLE hEvent) {
    return kernelCall<BOOL>(FALSE, [&] {
        std::shared_ptr<Event> event = kernelHandles().find(hEvent);
        if (!event) {
            return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
        }
        event->set();
        return TRUE;
    });
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return kernelCall<DWORD>(WAIT_FAILED, [&]() -> DWORD {
        // The reference held here keeps the event alive if another thread closes the handle
        // during the wait.
        std::shared_ptr<Event> event = kernelHandles().find(hHandle);
        if (!event) {
            return failWith<DWORD>(ERROR_INVALID_HANDLE, WAIT_FAILED);
        }
        return event->wait(dwMilliseconds, dwMilliseconds == INFINITE) ? WAIT_OBJECT_0
                                                                       : WAIT_TIMEOUT;
    });
}

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    return kernelCall<BOOL>(FALSE, [&] {
        if (!kernelHandles().remove(hObject)) {
            return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
        }
        return TRUE;
    });
}
