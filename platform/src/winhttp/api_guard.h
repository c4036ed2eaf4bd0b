// The boundary of the C calls: nothing throws across it. Every WinHTTP entry point runs its
// body through guarded(), which turns an exception into the call's failure value and the last
// error (std::bad_alloc: ERROR_NOT_ENOUGH_MEMORY, anything else: ERROR_WINHTTP_INTERNAL_ERROR).
#pragma once

#include <new>
#include <utility>

#include "tavrel/posix/winhttp.h"

namespace tavrel::standin {

template <typename Result>
Result failWith(DWORD error, Result failure) {
    SetLastError(error);
    return failure;
}

template <typename Result, typename Body>
Result guarded(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_WINHTTP_INTERNAL_ERROR);
    }
    return failure;
}

}  // namespace tavrel::standin
