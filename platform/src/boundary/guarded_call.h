// The boundary of the stand-in's C calls: nothing throws across it. Every entry point of the
// WinHTTP and kernel interfaces runs its body through guardedCall(), which turns an exception
// into the call's failure value and the last error: ERROR_NOT_ENOUGH_MEMORY for want of memory
// (std::bad_alloc, or a thread that could not be started for want of resources), and the
// interface's own error for anything else.
#pragma once

#include <new>
#include <system_error>
#include <utility>

#include "tavrel/posix/winhttp.h"

namespace tavrel::boundary {

// Sets the last error and gives the call's failure value.
template <typename Result>
Result failWith(DWORD error, Result failure) {
    SetLastError(error);
    return failure;
}

// `otherError` is the last error for an exception that is not a want of memory.
template <typename Result, typename Body>
Result guardedCall(Result failure, DWORD otherError, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::system_error &error) {
        const bool exhausted = error.code() == std::errc::resource_unavailable_try_again ||
                               error.code() == std::errc::not_enough_memory;
        SetLastError(exhausted ? ERROR_NOT_ENOUGH_MEMORY : otherError);
    } catch (...) {
        SetLastError(otherError);
    }
    return failure;
}

}  // namespace tavrel::boundary
