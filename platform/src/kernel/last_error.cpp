// The calling thread's last error: every failing platform call sets it, and only the thread that
// made the call can read it back.
#include "tavrel/posix/winhttp.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}  // namespace

extern "C" DWORD WINAPI GetLastError(void) {
    return lastError;
}

extern "C" void WINAPI SetLastError(DWORD dwErrCode) {
    lastError = dwErrCode;
}
