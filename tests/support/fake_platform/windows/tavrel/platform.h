// "tavrel/platform.h" as the targets built against the scripted fake see it on Windows.
//
// On POSIX the fake replaces the platform's calls by name at link time. On Windows it cannot:
// the C runtime, the thread library and the test framework call the same kernel32 functions
// (GetLastError, CloseHandle, WaitForSingleObject ...) and must keep the system's. So here the
// fake's calls carry names of their own, declared with the types of the system's declarations,
// and the platform names are mapped onto them for everything compiled against this header: the
// client, the console driver, the tests and the fake itself. Constants and types stay the
// system's.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

// Every platform call that the client and the console driver make, and the fake implements.
#define TAVREL_FAKE_PLATFORM_CALLS(X) \
    X(WinHttpOpen)                    \
    X(WinHttpSetOption)               \
    X(WinHttpCrackUrl)                \
    X(WinHttpConnect)                 \
    X(WinHttpOpenRequest)             \
    X(WinHttpSetStatusCallback)       \
    X(WinHttpSendRequest)             \
    X(WinHttpReceiveResponse)         \
    X(WinHttpQueryHeaders)            \
    X(WinHttpQueryDataAvailable)      \
    X(WinHttpReadData)                \
    X(WinHttpCloseHandle)             \
    X(GetLastError)                   \
    X(SetLastError)                   \
    X(CreateEventW)                   \
    X(SetEvent)                       \
    X(WaitForSingleObject)            \
    X(CloseHandle)                    \
    X(MultiByteToWideChar)

#define TAVREL_DECLARE_FAKE_CALL(name) decltype(::name) TavrelFake_##name;
extern "C" {
TAVREL_FAKE_PLATFORM_CALLS(TAVREL_DECLARE_FAKE_CALL)
}
#undef TAVREL_DECLARE_FAKE_CALL

#define WinHttpOpen TavrelFake_WinHttpOpen
#define WinHttpSetOption TavrelFake_WinHttpSetOption
#define WinHttpCrackUrl TavrelFake_WinHttpCrackUrl
#define WinHttpConnect TavrelFake_WinHttpConnect
#define WinHttpOpenRequest TavrelFake_WinHttpOpenRequest
#define WinHttpSetStatusCallback TavrelFake_WinHttpSetStatusCallback
#define WinHttpSendRequest TavrelFake_WinHttpSendRequest
#define WinHttpReceiveResponse TavrelFake_WinHttpReceiveResponse
#define WinHttpQueryHeaders TavrelFake_WinHttpQueryHeaders
#define WinHttpQueryDataAvailable TavrelFake_WinHttpQueryDataAvailable
#define WinHttpReadData TavrelFake_WinHttpReadData
#define WinHttpCloseHandle TavrelFake_WinHttpCloseHandle
#define GetLastError TavrelFake_GetLastError
#define SetLastError TavrelFake_SetLastError
#define CreateEventW TavrelFake_CreateEventW
#define SetEvent TavrelFake_SetEvent
#define WaitForSingleObject TavrelFake_WaitForSingleObject
#define CloseHandle TavrelFake_CloseHandle
#define MultiByteToWideChar TavrelFake_MultiByteToWideChar
