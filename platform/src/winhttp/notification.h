// One status notification waiting to be delivered, with the information it points at. The
// information pointer handed to the callback points into this object (or, for READ_COMPLETE,
// at the caller's buffer) and is valid only while the callback runs.
#pragma once

#include <string>

#include "tavrel/posix/winhttp.h"

namespace tavrel::winhttp {

struct Notification {
    DWORD status = 0;
    DWORD_PTR context = 0;
    DWORD count = 0;                // DATA_AVAILABLE: bytes available
    void *buffer = nullptr;         // READ_COMPLETE: the caller's buffer
    DWORD bytesRead = 0;            // READ_COMPLETE: bytes copied into it
    std::wstring url;               // REDIRECT: the new URL
    WINHTTP_ASYNC_RESULT result{};  // REQUEST_ERROR: the failed call and its error

    // Whether this notification answers the caller's pending call; a REDIRECT is news on the
    // way to the answer of WinHttpReceiveResponse, every other notification posted is an answer.
    bool answersCall() const { return status != WINHTTP_CALLBACK_STATUS_REDIRECT; }

    static Notification plain(DWORD status, DWORD_PTR context) {
        Notification n;
        n.status = status;
        n.context = context;
        return n;
    }
};

}  // namespace tavrel::winhttp
