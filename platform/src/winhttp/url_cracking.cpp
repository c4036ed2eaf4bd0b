// WinHttpCrackUrl: splits an http or https URL into its components.
//
//   scheme "://" [user [":" password] "@"] host [":" port] [path] [extra]
//
// host is a name, an IPv4 literal or a bracketed IPv6 literal (returned with its brackets);
// path runs from the end of the authority to the first '?' or '#'; extra is the rest.
#include <cwchar>
#include <cwctype>

#include "winhttp/api_guard.h"

using namespace tavrel::winhttp;

namespace {

// A view into the caller's URL, without a terminator and without ownership. A null begin, the
// default, is how crack tells that no user was found.
struct Span {
    const wchar_t *begin = nullptr;
    size_t length = 0;
};

// Only `s` is lowered, so `word` must be given in lower case. Both must end together: "http"
// matches neither "https" nor "htt".
bool equalsNoCase(Span s, const wchar_t *word) {
    size_t i = 0;
    for (; i < s.length && word[i] != L'\0'; ++i) {
        if (std::towlower(static_cast<wint_t>(s.begin[i])) != static_cast<wint_t>(word[i])) {
            return false;
        }
    }
    return i == s.length && word[i] == L'\0';
}

// Hands one component to the caller: a pointer into the URL when the caller gave none, or a
// zero-terminated copy into the caller's buffer. A length field of 0 means "not wanted".
// Returns false when the caller's buffer is too small; its length then says what is needed
// (with the terminator).
bool deliverComponent(Span span, LPWSTR &pointer, DWORD &length) {
    if (length == 0) {
        return true;
    }
    if (pointer == nullptr) {
        // The component is not zero-terminated here, since the URL simply runs on after it: the
        // caller must go by the length, and the pointer lasts only as long as the URL.
        pointer = const_cast<LPWSTR>(span.begin);
        length = static_cast<DWORD>(span.length);
        return true;
    }
    // The buffer needs room for the terminator: a host of 4 characters with a length of 4 is
    // refused and the length becomes 5, while on success it becomes 4.
    if (span.length + 1 > length) {
        length = static_cast<DWORD>(span.length + 1);
        return false;
    }
    if (span.length > 0) {
        std::wmemcpy(pointer, span.begin, span.length);
    }
    pointer[span.length] = L'\0';
    length = static_cast<DWORD>(span.length);
    return true;
}

bool isSchemeChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'+' || c == L'-' || c == L'.';
}

// 0 when the URL splits, else the error.
DWORD crack(const wchar_t *url, size_t length, URL_COMPONENTS &uc) {
    // `uc` is first written by the deliveries at the end, so a URL refused on the way leaves it as
    // the caller set it.
    const wchar_t *const end = url + length;
    const wchar_t *p = url;
    while (p < end && isSchemeChar(*p)) {
        ++p;
    }
    // A dot is a scheme character, so "example.com:80/" passes here with the scheme "example.com"
    // and is then refused as unrecognized; "example.com/" stops at the slash and is refused here.
    if (p == url || p == end || *p != L':') {
        return ERROR_WINHTTP_INVALID_URL;
    }
    const Span scheme{url, static_cast<size_t>(p - url)};
    INTERNET_SCHEME nScheme;
    INTERNET_PORT defaultPort;
    if (equalsNoCase(scheme, L"http")) {
        nScheme = INTERNET_SCHEME_HTTP;
        defaultPort = INTERNET_DEFAULT_HTTP_PORT;
    } else if (equalsNoCase(scheme, L"https")) {
        nScheme = INTERNET_SCHEME_HTTPS;
        defaultPort = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    }
    // The length is tested first, as the URL may end right after the colon and need not be
    // zero-terminated.
    if (end - p < 3 || p[1] != L'/' || p[2] != L'/') {
        return ERROR_WINHTTP_INVALID_URL;
    }
    const wchar_t *const authority = p + 3;
    const wchar_t *authorityEnd = authority;
    while (authorityEnd < end && *authorityEnd != L'/' && *authorityEnd != L'?' &&
           *authorityEnd != L'#') {
        ++authorityEnd;
    }

    Span user, password;
    const wchar_t *hostStart = authority;
    // Searched from the end, so the last '@' starts the host, while the first colon ends the user:
    // "a@b:c:d@h" gives user "a@b", password "c:d" and host "h".
    for (const wchar_t *q = authorityEnd; q > authority; --q) {
        if (q[-1] == L'@') {
            hostStart = q;
            const wchar_t *colon = authority;
            while (colon < q - 1 && *colon != L':') {
                ++colon;
            }
            user = Span{authority, static_cast<size_t>(colon - authority)};
            if (colon < q - 1) {
                password = Span{colon + 1, static_cast<size_t>(q - 1 - (colon + 1))};
            } else {
                // Empty, but placed at the '@' so that a caller asking for a pointer gets one into
                // the URL.
                password = Span{q - 1, 0};
            }
            break;
        }
    }

    Span host;
    const wchar_t *afterHost;
    // A bracketed literal is taken up to its "]" first, because the colons inside it do not
    // introduce a port.
    if (hostStart < authorityEnd && *hostStart == L'[') {
        const wchar_t *close = hostStart;
        while (close < authorityEnd && *close != L']') {
            ++close;
        }
        // Refuses a bracket that is never closed, and an empty "[]".
        if (close == authorityEnd || close == hostStart + 1) {
            return ERROR_WINHTTP_INVALID_URL;
        }
        host = Span{hostStart, static_cast<size_t>(close + 1 - hostStart)};
        afterHost = close + 1;
    } else {
        afterHost = hostStart;
        while (afterHost < authorityEnd && *afterHost != L':') {
            ++afterHost;
        }
        host = Span{hostStart, static_cast<size_t>(afterHost - hostStart)};
    }
    if (host.length == 0) {
        return ERROR_WINHTTP_INVALID_URL;
    }
    for (size_t i = 0; i < host.length; ++i) {
        if (host.begin[i] <= L' ' || host.begin[i] == 0x7F) {
            return ERROR_WINHTTP_INVALID_URL;
        }
    }

    INTERNET_PORT port = defaultPort;
    if (afterHost < authorityEnd) {
        if (*afterHost != L':') {
            return ERROR_WINHTTP_INVALID_URL;  // e.g. text after "]"
        }
        const wchar_t *digits = afterHost + 1;
        if (digits < authorityEnd) {
            unsigned long value = 0;
            for (const wchar_t *d = digits; d < authorityEnd; ++d) {
                if (*d < L'0' || *d > L'9') {
                    return ERROR_WINHTTP_INVALID_URL;
                }
                value = value * 10 + static_cast<unsigned long>(*d - L'0');
                // Tested after each digit, so the value never passes 655359 and cannot overflow
                // however many digits follow; leading zeros are accepted, "0080" giving 80.
                if (value > 65535) {
                    return ERROR_WINHTTP_INVALID_URL;
                }
            }
            if (value == 0) {
                return ERROR_WINHTTP_INVALID_URL;
            }
            port = static_cast<INTERNET_PORT>(value);
        }
    }

    const wchar_t *extraStart = authorityEnd;
    while (extraStart < end && *extraStart != L'?' && *extraStart != L'#') {
        ++extraStart;
    }
    const Span path{authorityEnd, static_cast<size_t>(extraStart - authorityEnd)};
    const Span extra{extraStart, static_cast<size_t>(end - extraStart)};
    // Without an '@' both become empty spans at the host, so the caller gets lengths of 0 and no
    // null pointer.
    if (user.begin == nullptr) {
        user = password = Span{hostStart, 0};
    }

    // `&=` does not short-circuit: the remaining components are still delivered after one does not
    // fit, so a single failed call reports the needed length of each one that was too small.
    bool fits = true;
    fits &= deliverComponent(scheme, uc.lpszScheme, uc.dwSchemeLength);
    fits &= deliverComponent(host, uc.lpszHostName, uc.dwHostNameLength);
    fits &= deliverComponent(user, uc.lpszUserName, uc.dwUserNameLength);
    fits &= deliverComponent(password, uc.lpszPassword, uc.dwPasswordLength);
    fits &= deliverComponent(path, uc.lpszUrlPath, uc.dwUrlPathLength);
    fits &= deliverComponent(extra, uc.lpszExtraInfo, uc.dwExtraInfoLength);
    uc.nScheme = nScheme;
    uc.nPort = port;
    return fits ? 0 : ERROR_INSUFFICIENT_BUFFER;
}

}  // namespace

extern "C" BOOL WINAPI WinHttpCrackUrl(LPCWSTR pwszUrl, DWORD dwUrlLength, DWORD,
                                       LPURL_COMPONENTS lpUrlComponents) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        // The structure's size must match before its other fields are read or written.
        if (pwszUrl == nullptr || lpUrlComponents == nullptr ||
            lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTS)) {
            return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        }
        // A length of 0 means a zero-terminated URL; any other length is used as given, without
        // looking for a terminator. An empty string thus reaches crack with length 0 and is
        // refused as an invalid URL.
        const size_t length = dwUrlLength == 0 ? std::wcslen(pwszUrl) : dwUrlLength;
        const DWORD error = crack(pwszUrl, length, *lpUrlComponents);
        return error == 0 ? TRUE : failWith<BOOL>(error, FALSE);
    });
}
