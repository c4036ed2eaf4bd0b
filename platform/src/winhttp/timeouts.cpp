/*
 * Checks a time-out option and stores it in the caller's Timeouts, which stay unchanged when the
 * option is refused.
 */
#include <cstring>

#include "winhttp/session.h"

namespace tavrel::winhttp {

DWORD applyTimeoutOption(Timeouts &timeouts, DWORD option, const void *buffer, DWORD length) {
    DWORD *target = nullptr;
    switch (option) {
        case WINHTTP_OPTION_CONNECT_TIMEOUT:
            target = &timeouts.connectMs;
            break;
        case WINHTTP_OPTION_RECEIVE_TIMEOUT:
            target = &timeouts.receiveMs;
            break;
        default:
            return ERROR_WINHTTP_INVALID_OPTION;
    }
    if (buffer == nullptr || length != sizeof(DWORD)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD value;
    // Copied bytewise because the caller's untyped buffer need not be aligned for a DWORD. A value
    // of -1 already equals kNoTimeout, so only 0 needs translating.
    std::memcpy(&value, buffer, sizeof value);
    // As on the platform, 0 and -1 both mean "no time-out".
    *target = value == 0 ? Timeouts::kNoTimeout : value;
    return 0;
}

}  // namespace tavrel::winhttp
