// The boundary of the C calls: nothing throws across it. Every WinHTTP entry point runs its
// body through guarded(), which turns an exception into the call's failure value and the last
// error: ERROR_NOT_ENOUGH_MEMORY for want of memory (std::bad_alloc, or a thread that could not
// be started for want of resources), ERROR_WINHTTP_INTERNAL_ERROR for anything else.
#pragma once

#include <new>
#include <system_error>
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
    } catch (const std::system_error &error) {
        const bool exhausted = error.code() == std::errc::resource_unavailable_try_again ||
                               error.code() == std::errc::not_enough_memory;
        SetLastError(exhausted ? ERROR_NOT_ENOUGH_MEMORY : ERROR_WINHTTP_INTERNAL_ERROR);
    } catch (...) {
        SetLastError(ERROR_WINHTTP_INTERNAL_ERROR);
    }
    return failure;
}

}  // namespace tavrel::standin
