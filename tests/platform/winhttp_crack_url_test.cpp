// WinHttpCrackUrl over a table of URLs: components as pointers into the URL, copies into the
// caller's buffers, and the errors.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tavrel/platform.h"

namespace tavrel::test {
namespace {

// Runs WinHttpCrackUrl over a table of URLs, one test per row, then checks copying into caller
// buffers separately. A row with a nonzero error expects a refusal with that code; the others list
// the parts the split must give. The request is made through the URL_COMPONENTS record: a null
// pointer with length -1 asks for a pointer into the URL, while a pointer with a capacity asks for
// a copy.
struct CrackCase {
    // Kept as a pointer to the literal, because the test compares the returned component pointers
    // with this same address.
    const wchar_t *url;
    DWORD error;  // 0: splits
    INTERNET_SCHEME scheme = 0;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;   // up to the query
    std::wstring extra;  // query and fragment
};

// GoogleTest finds this by argument-dependent lookup when it prints a row. Each wide character is
// narrowed to one char, which suits the ASCII URLs of the table.
void PrintTo(const CrackCase &c, std::ostream *os) {
    *os << std::string(c.url, c.url + std::wcslen(c.url));
}

// The fields for the parts are only fillers; the test returns before reading them when `error` is
// set.
CrackCase bad(const wchar_t *url, DWORD error) {
    return {url, error, 0, L"", 0, L"", L""};
}

// Parts are expected as written: "Example.com" keeps its capitals, "[::1]" its brackets, and a
// missing path stays empty instead of becoming "/". Ports 1 and 65535 are the accepted limits,
// with 0 and 65536 refused just outside them. An unknown scheme has its own error, while a known
// scheme with a broken rest is an invalid URL.
std::vector<CrackCase> crackCases() {
    return {
        {L"http://example.com/", 0, INTERNET_SCHEME_HTTP, L"example.com", 80, L"/", L""},
        {L"HTTPS://Example.com/a/b.html", 0, INTERNET_SCHEME_HTTPS, L"Example.com", 443,
         L"/a/b.html", L""},
        {L"hTtP://example.com", 0, INTERNET_SCHEME_HTTP, L"example.com", 80, L"", L""},
        {L"http://10.1.2.3:8080/x?y=1&z=2", 0, INTERNET_SCHEME_HTTP, L"10.1.2.3", 8080, L"/x",
         L"?y=1&z=2"},
        {L"http://[::1]:9000/v6", 0, INTERNET_SCHEME_HTTP, L"[::1]", 9000, L"/v6", L""},
        {L"https://[2001:db8::7]/", 0, INTERNET_SCHEME_HTTPS, L"[2001:db8::7]", 443, L"/", L""},
        {L"http://host:1/", 0, INTERNET_SCHEME_HTTP, L"host", 1, L"/", L""},
        {L"https://host:65535/p#frag", 0, INTERNET_SCHEME_HTTPS, L"host", 65535, L"/p", L"#frag"},
        {L"http://host?q", 0, INTERNET_SCHEME_HTTP, L"host", 80, L"", L"?q"},
        {L"http://user:pw@host:81/p", 0, INTERNET_SCHEME_HTTP, L"host", 81, L"/p", L""},
        bad(L"ftp://example.com/", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
        bad(L"mailto:someone@example.com", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
        bad(L"example.com/path", ERROR_WINHTTP_INVALID_URL),
        bad(L"", ERROR_WINHTTP_INVALID_URL),
        bad(L"http:/example.com/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://", ERROR_WINHTTP_INVALID_URL),
        bad(L"http:///path", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://:80/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://host:0/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://host:65536/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://host:8x/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://[::1/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://[::1]x/", ERROR_WINHTTP_INVALID_URL),
        bad(L"http://bad host/", ERROR_WINHTTP_INVALID_URL),
    };
}

class CrackUrl : public ::testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrl, SplitsIntoPointersIntoTheUrl) {
    const CrackCase &c = GetParam();
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    // User name and password keep length 0 and are not asked for; the row with "user:pw@" checks
    // that they do not leak into the host or port.
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    // Clears any code left by an earlier call, so the error checked below comes from this one.
    SetLastError(0);
    const BOOL ok = WinHttpCrackUrl(c.url, 0, 0, &uc);
    if (c.error != 0) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetLastError(), c.error);
        return;
    }
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(uc.nScheme, c.scheme);
    EXPECT_EQ(uc.nPort, c.port);
    EXPECT_EQ(std::wstring(uc.lpszHostName, uc.dwHostNameLength), c.host);
    EXPECT_EQ(std::wstring(uc.lpszUrlPath, uc.dwUrlPathLength), c.path);
    EXPECT_EQ(std::wstring(uc.lpszExtraInfo, uc.dwExtraInfoLength), c.extra);
    // The path pointer points into the URL, and the rest of the URL follows it.
    const std::wstring url = c.url;
    // The path is not terminated at its own end: for "/x?y=1&z=2" the length is 2, but reading to
    // the terminator gives the whole text.
    EXPECT_EQ(std::wstring(uc.lpszUrlPath), c.path + c.extra);
    EXPECT_GE(uc.lpszUrlPath, c.url);
    EXPECT_LE(uc.lpszUrlPath, c.url + url.size());
}

INSTANTIATE_TEST_SUITE_P(Urls, CrackUrl, ::testing::ValuesIn(crackCases()));

TEST(CrackUrlBuffers, CopiesIntoTheCallersBufferOrAsksForMore) {
    const wchar_t *url = L"https://www.example.org:8443/index.html?x";
    wchar_t host[256];
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.lpszHostName = host;
    uc.dwHostNameLength = 256;
    uc.dwSchemeLength = static_cast<DWORD>(-1);
    uc.dwUrlPathLength = static_cast<DWORD>(-1);
    ASSERT_TRUE(WinHttpCrackUrl(url, 0, 0, &uc));
    EXPECT_EQ(std::wstring(host), L"www.example.org");
    // On success the capacity of 256 is replaced by the length without the terminator.
    EXPECT_EQ(uc.dwHostNameLength, 15u);
    // The caller's pointer is kept, not redirected into the URL.
    EXPECT_EQ(uc.lpszHostName, host);
    EXPECT_EQ(std::wstring(uc.lpszScheme, uc.dwSchemeLength), L"https");
    EXPECT_EQ(std::wstring(uc.lpszUrlPath), L"/index.html?x");
    EXPECT_EQ(uc.nPort, 8443);

    // 15 characters need 16 with the terminator.
    wchar_t small[15];
    URL_COMPONENTS tight{};
    tight.dwStructSize = sizeof tight;
    tight.lpszHostName = small;
    tight.dwHostNameLength = 15;
    EXPECT_FALSE(WinHttpCrackUrl(url, 0, 0, &tight));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // On failure the field holds the size needed, terminator included, so it can be used directly
    // to allocate a buffer.
    EXPECT_EQ(tight.dwHostNameLength, 16u);

    // A length limits the URL; a bad record size or null arguments are refused.
    URL_COMPONENTS part{};
    part.dwStructSize = sizeof part;
    part.dwHostNameLength = static_cast<DWORD>(-1);
    ASSERT_TRUE(WinHttpCrackUrl(L"http://abc.de/xyz", 13, 0, &part));
    EXPECT_EQ(std::wstring(part.lpszHostName, part.dwHostNameLength), L"abc.de");
    // The record still holds a host pointer and length 6 from the previous call, so the size has
    // to be refused before any component is filled in.
    part.dwStructSize = 3;
    EXPECT_FALSE(WinHttpCrackUrl(url, 0, 0, &part));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WinHttpCrackUrl(nullptr, 0, 0, &uc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace tavrel::test
