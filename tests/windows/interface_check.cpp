// Compiled only in the Windows build: checks that the values the POSIX declarations give to the
// platform's names are the values of the system's own headers, so that code tested here against
// the stand-in means the same on Windows.
#include <cstddef>
#include <type_traits>

#include "tavrel/platform.h"

// The values of every numeric constant of the POSIX declarations, compared with the system's.
#include "posix_values_check.inc"

static_assert(sizeof(DWORD) == 4, "DWORD");
static_assert(sizeof(INTERNET_PORT) == 2, "INTERNET_PORT");
static_assert(sizeof(DWORD_PTR) == sizeof(void *), "DWORD_PTR");
static_assert(std::is_same<HINTERNET, LPVOID>::value, "HINTERNET");
static_assert(std::is_same<decltype(WINHTTP_ASYNC_RESULT::dwResult), DWORD_PTR>::value,
              "WINHTTP_ASYNC_RESULT::dwResult");
static_assert(std::is_same<decltype(WINHTTP_ASYNC_RESULT::dwError), DWORD>::value,
              "WINHTTP_ASYNC_RESULT::dwError");

// The record's fields, in the order the POSIX declarations give them.
static_assert(
    offsetof(URL_COMPONENTS, dwStructSize) < offsetof(URL_COMPONENTS, lpszScheme) &&
        offsetof(URL_COMPONENTS, lpszScheme) < offsetof(URL_COMPONENTS, dwSchemeLength) &&
        offsetof(URL_COMPONENTS, dwSchemeLength) < offsetof(URL_COMPONENTS, nScheme) &&
        offsetof(URL_COMPONENTS, nScheme) < offsetof(URL_COMPONENTS, lpszHostName) &&
        offsetof(URL_COMPONENTS, lpszHostName) < offsetof(URL_COMPONENTS, dwHostNameLength) &&
        offsetof(URL_COMPONENTS, dwHostNameLength) < offsetof(URL_COMPONENTS, nPort) &&
        offsetof(URL_COMPONENTS, nPort) < offsetof(URL_COMPONENTS, lpszUserName) &&
        offsetof(URL_COMPONENTS, lpszUserName) < offsetof(URL_COMPONENTS, dwUserNameLength) &&
        offsetof(URL_COMPONENTS, dwUserNameLength) < offsetof(URL_COMPONENTS, lpszPassword) &&
        offsetof(URL_COMPONENTS, lpszPassword) < offsetof(URL_COMPONENTS, dwPasswordLength) &&
        offsetof(URL_COMPONENTS, dwPasswordLength) < offsetof(URL_COMPONENTS, lpszUrlPath) &&
        offsetof(URL_COMPONENTS, lpszUrlPath) < offsetof(URL_COMPONENTS, dwUrlPathLength) &&
        offsetof(URL_COMPONENTS, dwUrlPathLength) < offsetof(URL_COMPONENTS, lpszExtraInfo) &&
        offsetof(URL_COMPONENTS, lpszExtraInfo) < offsetof(URL_COMPONENTS, dwExtraInfoLength),
    "URL_COMPONENTS field order");

// The signatures the client and the driver rely on.
static_assert(std::is_same<decltype(&WinHttpSetStatusCallback),
                           WINHTTP_STATUS_CALLBACK(WINAPI *)(HINTERNET, WINHTTP_STATUS_CALLBACK,
                                                             DWORD, DWORD_PTR)>::value,
              "WinHttpSetStatusCallback");
static_assert(
    std::is_same<decltype(&WinHttpQueryHeaders),
                 BOOL(WINAPI *)(HINTERNET, DWORD, LPCWSTR, LPVOID, LPDWORD, LPDWORD)>::value,
    "WinHttpQueryHeaders");
static_assert(std::is_same<decltype(&MultiByteToWideChar),
                           int(WINAPI *)(UINT, DWORD, LPCSTR, int, LPWSTR, int)>::value,
              "MultiByteToWideChar");
