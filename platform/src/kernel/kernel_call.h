// The kernel entry points' guard (boundary/guarded_call.h). The kernel's calls can fail inside
// only for want of memory, so every exception fails the call with ERROR_NOT_ENOUGH_MEMORY.
#pragma once

#include <utility>

#include "boundary/guarded_call.h"
#include "tavrel/posix/winhttp.h"

namespace tavrel::kernel {

using boundary::failWith;

template <typename Result, typename Body>
Result kernelCall(Result failure, Body &&body) noexcept {
    return boundary::guardedCall(failure, ERROR_NOT_ENOUGH_MEMORY, std::forward<Body>(body));
}

}  // namespace tavrel::kernel
