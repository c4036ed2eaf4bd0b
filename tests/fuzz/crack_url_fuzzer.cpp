// WinHttpCrackUrl on arbitrary wide text.
//
// Input: six bytes choose how each component is asked for (scheme, host, user, password,
// path, extra: a pointer into the URL, not wanted, or a buffer of the caller's of some size
// from 0 up, one short and an exact fit among them); the rest is the URL, one character a
// byte, except that 0xFF and the four bytes after it are one character of any 32-bit value.
//
// Invariants: the URL is read only within its length (it is passed in storage of exactly that
// size) and the caller's buffers only within theirs; a failure is 12005 or 12006; the pointers
// returned lie inside the URL, in order, the path at the first character after the authority
// and the extra information running to the end; a zero-terminated URL splits as its text up
// to the first zero does with an explicit length; a caller's buffer gets the component and a
// zero when it has room for both, and otherwise the call fails with 122 and the size needed,
// the buffer untouched; where libcurl's parser also accepts a printable ASCII URL, the two
// agree on every part.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/invariant.h"
#include "tavrel/platform.h"
#include "url/url_parts.h"

namespace {

using tavrel::fuzz::printable;
using tavrel::fuzz::require;

constexpr size_t kComponents = 6;
constexpr wchar_t kUntouched = 0x5A5A;

// The components' pointer and length fields, in the order the input chooses them.
LPWSTR &pointerOf(URL_COMPONENTS &uc, size_t i) {
    LPWSTR *fields[kComponents] = {&uc.lpszScheme,   &uc.lpszHostName, &uc.lpszUserName,
                                   &uc.lpszPassword, &uc.lpszUrlPath,  &uc.lpszExtraInfo};
    return *fields[i];
}
DWORD &lengthOf(URL_COMPONENTS &uc, size_t i) {
    DWORD *fields[kComponents] = {&uc.dwSchemeLength,   &uc.dwHostNameLength,
                                  &uc.dwUserNameLength, &uc.dwPasswordLength,
                                  &uc.dwUrlPathLength,  &uc.dwExtraInfoLength};
    return *fields[i];
}

struct Split {
    bool ok = false;
    DWORD error = 0;
    URL_COMPONENTS uc{};
};

URL_COMPONENTS allAsPointers() {
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    for (size_t i = 0; i < kComponents; ++i) {
        lengthOf(uc, i) = static_cast<DWORD>(-1);
    }
    return uc;
}

Split crack(const wchar_t *url, DWORD length, URL_COMPONENTS uc) {
    Split split;
    SetLastError(0);
    split.ok = WinHttpCrackUrl(url, length, 0, &uc) == TRUE;
    split.error = split.ok ? 0 : GetLastError();
    split.uc = uc;
    return split;
}

std::string describe(const std::wstring &url) {
    return "url=" + printable(url);
}

// Offsets of the components in the URL, for comparing two splits of one text.
std::vector<size_t> offsets(const Split &split, const wchar_t *url) {
    std::vector<size_t> out;
    URL_COMPONENTS uc = split.uc;
    for (size_t i = 0; i < kComponents; ++i) {
        out.push_back(static_cast<size_t>(pointerOf(uc, i) - url));
        out.push_back(lengthOf(uc, i));
    }
    out.push_back(uc.nScheme);
    out.push_back(uc.nPort);
    return out;
}

void checkPointers(const Split &split, const wchar_t *url, size_t length,
                   const std::wstring &text) {
    const std::string seen = describe(text);
    if (!split.ok) {
        require(split.error == ERROR_WINHTTP_INVALID_URL ||
                    split.error == ERROR_WINHTTP_UNRECOGNIZED_SCHEME,
                "a URL that does not split fails with 12005 or 12006",
                seen + " error=" + std::to_string(split.error));
        return;
    }
    URL_COMPONENTS uc = split.uc;
    const wchar_t *end = url + length;
    for (size_t i = 0; i < kComponents; ++i) {
        const wchar_t *p = pointerOf(uc, i);
        require(p != nullptr && p >= url && p <= end && lengthOf(uc, i) <= end - p,
                "every component lies inside the URL", seen + " component " + std::to_string(i));
    }
    require(uc.lpszScheme == url, "the scheme starts the URL", seen);
    require(uc.nScheme == INTERNET_SCHEME_HTTP || uc.nScheme == INTERNET_SCHEME_HTTPS,
            "the scheme is http or https", seen);
    require(uc.dwSchemeLength == (uc.nScheme == INTERNET_SCHEME_HTTPS ? 5u : 4u),
            "the scheme's length matches nScheme", seen);
    require(uc.dwHostNameLength > 0, "the host is not empty", seen);
    const wchar_t *authority = url + uc.dwSchemeLength + 3;
    const wchar_t *authorityEnd = authority;
    while (authorityEnd < end && *authorityEnd != L'/' && *authorityEnd != L'?' &&
           *authorityEnd != L'#') {
        ++authorityEnd;
    }
    require(uc.lpszUrlPath == authorityEnd,
            "the path starts at the first character after the authority", seen);
    require(uc.lpszHostName >= authority && uc.lpszHostName + uc.dwHostNameLength <= authorityEnd,
            "the host lies inside the authority", seen);
    require(uc.lpszExtraInfo == uc.lpszUrlPath + uc.dwUrlPathLength &&
                uc.lpszExtraInfo + uc.dwExtraInfoLength == end,
            "the extra information follows the path and ends the URL", seen);
    for (DWORD i = 0; i < uc.dwUrlPathLength; ++i) {
        require(uc.lpszUrlPath[i] != L'?' && uc.lpszUrlPath[i] != L'#',
                "the path ends before the query or fragment", seen);
    }
    require(uc.dwExtraInfoLength == 0 || *uc.lpszExtraInfo == L'?' || *uc.lpszExtraInfo == L'#',
            "the extra information starts with '?' or '#'", seen);
    require(uc.nPort != 0, "the port is not 0", seen);
}

// A printable ASCII URL, which libcurl's parser takes as the same text.
bool printableAscii(const std::wstring &url) {
    for (wchar_t c : url) {
        if (c <= L' ' || c >= 0x7F) {
            return false;
        }
    }
    return !url.empty();
}

void compareWithLibcurl(const std::wstring &url) {
    if (!printableAscii(url)) {
        return;
    }
    const std::string ascii(url.begin(), url.end());
    const tavrel::test::UrlParts theirs = tavrel::test::curlUrlParts(ascii);
    if (!theirs.ok) {
        return;
    }
    const tavrel::test::UrlParts ours = tavrel::test::crackedUrlParts(ascii);
    if (!ours.ok) {
        return;
    }
    require(
        ours == theirs, "where both accept a URL, the stand-in and libcurl split it alike",
        "url=" + ascii + "\n  stand-in " + ours.describe() + "\n  libcurl  " + theirs.describe());
}

// The caller's buffers of the sizes the input chose, against the split into pointers.
void checkBuffers(const Split &pointers, const wchar_t *url, DWORD length, const std::wstring &text,
                  const uint8_t choice[kComponents]) {
    const std::string seen = describe(text);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    std::vector<std::unique_ptr<wchar_t[]>> buffers(kComponents);
    std::vector<DWORD> sizes(kComponents, 0);
    std::vector<DWORD> needed(kComponents, 0);
    bool anyShort = false;
    URL_COMPONENTS reference = pointers.uc;
    for (size_t i = 0; i < kComponents; ++i) {
        needed[i] = pointers.ok ? lengthOf(reference, i) : 0;
        const unsigned c = choice[i];
        DWORD size;
        switch (c % 6) {
            case 0:
                lengthOf(uc, i) = static_cast<DWORD>(-1);  // a pointer into the URL
                continue;
            case 1:
                lengthOf(uc, i) = 0;  // not wanted
                continue;
            case 2:
                size = needed[i];  // one short: no room for the terminator
                break;
            case 3:
                size = needed[i] + 1;  // an exact fit
                break;
            case 4:
                size = needed[i] + 1 + c / 6 % 8;
                break;
            default:
                size = c / 6;  // any size from 0 up
                break;
        }
        sizes[i] = size;
        buffers[i] = std::make_unique<wchar_t[]>(size == 0 ? 1 : size);
        std::wmemset(buffers[i].get(), kUntouched, size == 0 ? 1 : size);
        pointerOf(uc, i) = buffers[i].get();
        lengthOf(uc, i) = size;
        anyShort |= size > 0 && size < needed[i] + 1;
    }
    const Split split = crack(url, length, uc);
    if (!pointers.ok) {
        require(!split.ok && split.error == pointers.error,
                "a URL that does not split fails alike whatever the buffers", seen);
    } else {
        require(split.ok == !anyShort,
                "the call fails exactly when a caller's buffer has no room for its component and "
                "a zero",
                seen);
        require(split.ok || split.error == ERROR_INSUFFICIENT_BUFFER,
                "a buffer too small fails with 122",
                seen + " error=" + std::to_string(split.error));
    }
    URL_COMPONENTS got = split.uc;
    for (size_t i = 0; i < kComponents; ++i) {
        const std::string which = seen + " component " + std::to_string(i);
        const unsigned c = choice[i] % 6;
        if (c == 0 || c == 1) {
            if (pointers.ok && c == 0) {
                require(pointerOf(got, i) == pointerOf(reference, i) &&
                            lengthOf(got, i) == lengthOf(reference, i),
                        "a component asked for as a pointer comes back as without buffers", which);
            }
            if (c == 1) {
                require(pointerOf(got, i) == nullptr && lengthOf(got, i) == 0,
                        "a component not wanted is left alone", which);
            }
            continue;
        }
        const wchar_t *buffer = buffers[i].get();
        require(pointerOf(got, i) == buffer, "the caller's buffer pointer is kept", which);
        const DWORD size = sizes[i];
        if (size == 0) {
            require(lengthOf(got, i) == 0, "a buffer of size 0 is a component not wanted", which);
            continue;
        }
        size_t untouchedFrom = 0;
        if (!pointers.ok) {
            require(lengthOf(got, i) == size, "a failed split leaves the lengths", which);
        } else if (size < needed[i] + 1) {
            require(lengthOf(got, i) == needed[i] + 1,
                    "a buffer too small gets the size needed, the terminator counted", which);
        } else {
            require(lengthOf(got, i) == needed[i], "a copied component's length is its own", which);
            require(std::wmemcmp(buffer, pointerOf(reference, i), needed[i]) == 0 &&
                        buffer[needed[i]] == L'\0',
                    "a buffer with room gets the component and a zero", which);
            untouchedFrom = needed[i] + 1;
        }
        for (size_t k = untouchedFrom; k < size; ++k) {
            require(buffer[k] == kUntouched, "nothing is written where the component is not",
                    which + " at " + std::to_string(k));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavrel::fuzz::ByteReader input(data, size);
    uint8_t choice[kComponents];
    for (uint8_t &c : choice) {
        c = input.byte();
    }
    std::wstring text;
    while (!input.empty()) {
        const uint8_t b = input.byte();
        text.push_back(b == 0xFF ? static_cast<wchar_t>(input.number(4)) : static_cast<wchar_t>(b));
    }
    if (text.empty()) {
        const wchar_t empty[1] = {L'\0'};
        const Split split = crack(empty, 0, allAsPointers());
        require(!split.ok && split.error == ERROR_WINHTTP_INVALID_URL,
                "the empty URL fails with 12005");
        return 0;
    }
    // Exactly the URL's characters, so that a read past them is caught.
    const size_t length = text.size();
    const auto url = std::make_unique<wchar_t[]>(length);
    std::wmemcpy(url.get(), text.data(), length);
    const DWORD urlLength = static_cast<DWORD>(length);

    const Split pointers = crack(url.get(), urlLength, allAsPointers());
    checkPointers(pointers, url.get(), length, text);

    // The same characters zero-terminated, with length 0: split as the text before the first
    // zero is with its explicit length.
    const auto terminated = std::make_unique<wchar_t[]>(length + 1);
    std::wmemcpy(terminated.get(), text.data(), length);
    terminated[length] = L'\0';
    const size_t before = std::wcslen(terminated.get());
    const Split byZero = crack(terminated.get(), 0, allAsPointers());
    if (before == 0) {
        require(!byZero.ok && byZero.error == ERROR_WINHTTP_INVALID_URL,
                "a URL empty up to its zero fails with 12005", describe(text));
    } else {
        const Split explicitLength =
            crack(terminated.get(), static_cast<DWORD>(before), allAsPointers());
        require(byZero.ok == explicitLength.ok && byZero.error == explicitLength.error &&
                    (!byZero.ok || offsets(byZero, terminated.get()) ==
                                       offsets(explicitLength, terminated.get())),
                "a zero-terminated URL splits as its text up to the zero", describe(text));
    }

    checkBuffers(pointers, url.get(), urlLength, text, choice);
    compareWithLibcurl(text);
    return 0;
}
