// WinHttpCrackUrl on a table of URLs, in three ways: every component as a pointer into the URL
// (length -1), the client's way (host copied into a buffer of 256, scheme and path as
// pointers, the rest not asked for), and a host buffer too small for the host.
#include <cwchar>

#include "sequences.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

const std::string kSequence = "crack-url";

const wchar_t *const kUrls[] = {
    L"http://www.example.com",
    L"http://www.example.com/",
    L"HTTP://WWW.Example.COM:8080/Path/To?query=1#frag",
    L"https://host.test/a%20b",
    L"https://host.test:443/",
    L"http://127.0.0.1:65535/x",
    L"http://[::1]:8080/ipv6",
    L"http://user:secret@host.test/p",
    L"http://host.test:0/",
    L"http://host.test:65536/",
    L"http://host.test:/empty-port",
    L"http://host.test?q",
    L"http://host.test#f",
    L"ftp://host.test/file",
    L"file:///etc/passwd",
    L"mailto:someone@host.test",
    L"host.test/no-scheme",
    L"http://",
    L"http:///path-only",
    L"",
    L"http://host name/space",
};

std::string component(const wchar_t *url, const WCHAR *pointer, DWORD length, bool asked) {
    if (!asked) {
        return "-";
    }
    if (pointer == nullptr) {
        return format("null/%lu", static_cast<unsigned long>(length));
    }
    const bool inside = pointer >= url && pointer <= url + std::wcslen(url);
    return format("%s\"%s\"", inside ? "" : "copy:", escapeWide(pointer, length).c_str());
}

void printCracked(const std::string &mode, const wchar_t *url, BOOL ok, const URL_COMPONENTS &uc,
                  bool allAsked) {
    const DWORD error = ok ? 0 : GetLastError();
    std::string text =
        format("%s \"%s\": %s error=%lu", mode.c_str(), escapeWide(url, std::wcslen(url)).c_str(),
               boolText(ok), static_cast<unsigned long>(error));
    if (ok) {
        text += format(" scheme=%s nScheme=%d host=%s port=%u",
                       component(url, uc.lpszScheme, uc.dwSchemeLength, true).c_str(),
                       static_cast<int>(uc.nScheme),
                       component(url, uc.lpszHostName, uc.dwHostNameLength, true).c_str(),
                       static_cast<unsigned>(uc.nPort));
        text += format(" user=%s password=%s path=%s extra=%s",
                       component(url, uc.lpszUserName, uc.dwUserNameLength, allAsked).c_str(),
                       component(url, uc.lpszPassword, uc.dwPasswordLength, allAsked).c_str(),
                       component(url, uc.lpszUrlPath, uc.dwUrlPathLength, true).c_str(),
                       component(url, uc.lpszExtraInfo, uc.dwExtraInfoLength, allAsked).c_str());
        if (uc.lpszUrlPath != nullptr) {
            text += format(" path-at=%ld", static_cast<long>(uc.lpszUrlPath - url));
        }
    } else if (error == ERROR_INSUFFICIENT_BUFFER) {
        // What a failure leaves in the other fields is unspecified; the size needed is not.
        text += format(" host-length=%lu", static_cast<unsigned long>(uc.dwHostNameLength));
    }
    printLine(kSequence, text);
}

URL_COMPONENTS emptyComponents() {
    URL_COMPONENTS uc = {};
    uc.dwStructSize = sizeof uc;
    return uc;
}

void crackAllPointers(const wchar_t *url) {
    URL_COMPONENTS uc = emptyComponents();
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUserNameLength = uc.dwPasswordLength =
        uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    SetLastError(0);
    const BOOL ok = WinHttpCrackUrl(url, 0, 0, &uc);
    printCracked("pointers", url, ok, uc, true);
}

void crackClientWay(const wchar_t *url, DWORD hostBufferLength, const std::string &mode) {
    WCHAR host[256] = {};
    URL_COMPONENTS uc = emptyComponents();
    uc.lpszHostName = host;
    uc.dwHostNameLength = hostBufferLength;
    uc.dwSchemeLength = static_cast<DWORD>(-1);
    uc.dwUrlPathLength = static_cast<DWORD>(-1);
    SetLastError(0);
    const BOOL ok = WinHttpCrackUrl(url, 0, 0, &uc);
    printCracked(mode, url, ok, uc, false);
}

}  // namespace

void runCrackUrl() {
    for (const wchar_t *url : kUrls) {
        crackAllPointers(url);
        crackClientWay(url, 256, "client");
    }
    crackClientWay(L"http://www.example.com/", 4, "host-buffer-4");
    crackClientWay(L"http://www.example.com/", 15, "host-buffer-15");
    crackClientWay(L"http://www.example.com/", 16, "host-buffer-16");
}

}  // namespace tavrel::transcript
