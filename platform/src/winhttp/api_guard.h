// The WinHTTP entry points' guard (boundary/guarded_call.h): an exception that is not a want of
// memory fails the call with ERROR_WINHTTP_INTERNAL_ERROR.
#pragma once

#include <utility>

#include "boundary/guarded_call.h"
#include "tavrel/posix/winhttp.h"

namespace tavrel::winhttp {

using boundary::failWith;

template <typename Result, typename Body>
Result guarded(Result failure, Body &&body) noexcept {
    return boundary::guardedCall(failure, ERROR_WINHTTP_INTERNAL_ERROR, std::forward<Body>(body));
}

}  // namespace tavrel::winhttp
