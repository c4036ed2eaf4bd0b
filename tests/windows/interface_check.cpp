// Compiled only in the Windows build: checks that the values the POSIX declarations give to the
// platform's names are the values of the system's own headers, so that code tested here against
// the stand-in means the same on Windows.
#include <cstddef>
#include <type_traits>

#include "tavrel/platform.h"

static_assert(TRUE == 1, "TRUE");
static_assert(FALSE == 0, "FALSE");
static_assert(INTERNET_DEFAULT_PORT == 0, "INTERNET_DEFAULT_PORT");
static_assert(INTERNET_DEFAULT_HTTP_PORT == 80, "INTERNET_DEFAULT_HTTP_PORT");
static_assert(INTERNET_DEFAULT_HTTPS_PORT == 443, "INTERNET_DEFAULT_HTTPS_PORT");
static_assert(INTERNET_SCHEME_HTTP == 1, "INTERNET_SCHEME_HTTP");
static_assert(INTERNET_SCHEME_HTTPS == 2, "INTERNET_SCHEME_HTTPS");
static_assert(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY == 0, "WINHTTP_ACCESS_TYPE_DEFAULT_PROXY");
static_assert(WINHTTP_FLAG_ASYNC == 0x10000000, "WINHTTP_FLAG_ASYNC");
static_assert(WINHTTP_FLAG_SECURE == 0x00800000, "WINHTTP_FLAG_SECURE");
static_assert(WINHTTP_OPTION_CONNECT_TIMEOUT == 3, "WINHTTP_OPTION_CONNECT_TIMEOUT");
static_assert(WINHTTP_OPTION_RECEIVE_TIMEOUT == 6, "WINHTTP_OPTION_RECEIVE_TIMEOUT");
static_assert(WINHTTP_QUERY_RAW_HEADERS_CRLF == 22, "WINHTTP_QUERY_RAW_HEADERS_CRLF");
static_assert(API_RECEIVE_RESPONSE == 1, "API_RECEIVE_RESPONSE");
static_assert(API_QUERY_DATA_AVAILABLE == 2, "API_QUERY_DATA_AVAILABLE");
static_assert(API_READ_DATA == 3, "API_READ_DATA");
static_assert(API_WRITE_DATA == 4, "API_WRITE_DATA");
static_assert(API_SEND_REQUEST == 5, "API_SEND_REQUEST");
static_assert(WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING == 0x00000800,
              "WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING");
static_assert(WINHTTP_CALLBACK_STATUS_REDIRECT == 0x00004000, "WINHTTP_CALLBACK_STATUS_REDIRECT");
static_assert(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE == 0x00020000,
              "WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE");
static_assert(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE == 0x00040000,
              "WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE");
static_assert(WINHTTP_CALLBACK_STATUS_READ_COMPLETE == 0x00080000,
              "WINHTTP_CALLBACK_STATUS_READ_COMPLETE");
static_assert(WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE == 0x00100000,
              "WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE");
static_assert(WINHTTP_CALLBACK_STATUS_REQUEST_ERROR == 0x00200000,
              "WINHTTP_CALLBACK_STATUS_REQUEST_ERROR");
static_assert(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE == 0x00400000,
              "WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE");
static_assert(INFINITE == 0xFFFFFFFF, "INFINITE");
static_assert(WAIT_OBJECT_0 == 0x00000000, "WAIT_OBJECT_0");
static_assert(WAIT_TIMEOUT == 0x00000102, "WAIT_TIMEOUT");
static_assert(WAIT_FAILED == 0xFFFFFFFF, "WAIT_FAILED");
static_assert(CP_ACP == 0, "CP_ACP");
static_assert(CP_UTF8 == 65001, "CP_UTF8");
static_assert(MB_PRECOMPOSED == 0x00000001, "MB_PRECOMPOSED");
static_assert(ERROR_SUCCESS == 0, "ERROR_SUCCESS");
static_assert(ERROR_INVALID_HANDLE == 6, "ERROR_INVALID_HANDLE");
static_assert(ERROR_NOT_ENOUGH_MEMORY == 8, "ERROR_NOT_ENOUGH_MEMORY");
static_assert(ERROR_INVALID_PARAMETER == 87, "ERROR_INVALID_PARAMETER");
static_assert(ERROR_INSUFFICIENT_BUFFER == 122, "ERROR_INSUFFICIENT_BUFFER");
static_assert(ERROR_WINHTTP_TIMEOUT == 12002, "ERROR_WINHTTP_TIMEOUT");
static_assert(ERROR_WINHTTP_INTERNAL_ERROR == 12004, "ERROR_WINHTTP_INTERNAL_ERROR");
static_assert(ERROR_WINHTTP_INVALID_URL == 12005, "ERROR_WINHTTP_INVALID_URL");
static_assert(ERROR_WINHTTP_UNRECOGNIZED_SCHEME == 12006, "ERROR_WINHTTP_UNRECOGNIZED_SCHEME");
static_assert(ERROR_WINHTTP_NAME_NOT_RESOLVED == 12007, "ERROR_WINHTTP_NAME_NOT_RESOLVED");
static_assert(ERROR_WINHTTP_INVALID_OPTION == 12009, "ERROR_WINHTTP_INVALID_OPTION");
static_assert(ERROR_WINHTTP_OPERATION_CANCELLED == 12017, "ERROR_WINHTTP_OPERATION_CANCELLED");
static_assert(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE == 12018, "ERROR_WINHTTP_INCORRECT_HANDLE_TYPE");
static_assert(ERROR_WINHTTP_INCORRECT_HANDLE_STATE == 12019,
              "ERROR_WINHTTP_INCORRECT_HANDLE_STATE");
static_assert(ERROR_WINHTTP_CANNOT_CONNECT == 12029, "ERROR_WINHTTP_CANNOT_CONNECT");
static_assert(ERROR_WINHTTP_CONNECTION_ERROR == 12030, "ERROR_WINHTTP_CONNECTION_ERROR");
static_assert(ERROR_WINHTTP_HEADER_NOT_FOUND == 12150, "ERROR_WINHTTP_HEADER_NOT_FOUND");
static_assert(ERROR_WINHTTP_INVALID_SERVER_RESPONSE == 12152,
              "ERROR_WINHTTP_INVALID_SERVER_RESPONSE");
static_assert(ERROR_WINHTTP_REDIRECT_FAILED == 12156, "ERROR_WINHTTP_REDIRECT_FAILED");
static_assert(ERROR_WINHTTP_SECURE_FAILURE == 12175, "ERROR_WINHTTP_SECURE_FAILURE");
static_assert(ERROR_WINHTTP_HEADER_SIZE_OVERFLOW == 12182, "ERROR_WINHTTP_HEADER_SIZE_OVERFLOW");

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
