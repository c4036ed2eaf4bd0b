// MultiByteToWideChar. The characters written are UTF-32 (WCHAR is 32 bits here), so a
// character outside the Basic Multilingual Plane counts as one, not as a surrogate pair.
// Invalid input becomes the code page's default character (U+FFFD unless its rules say
// otherwise, see charset/code_page_rules.h); it is not an error.
//
// This file is the call's entry: its parameters, its flags and the last error. The conversion
// itself is the charset engine's (charset/).
#include <climits>
#include <cstring>
#include <functional>
#include <memory>

#include "charset/charset_catalog.h"
#include "charset/charset_decoder.h"
#include "charset/charset_name.h"
#include "charset/wide_output.h"
#include "kernel/kernel_call.h"
#include "tavrel/posix/winhttp.h"

namespace {

using namespace tavrel::charset;

int fail(DWORD error) {
    return tavrel::kernel::failWith(error, 0);
}

bool overlaps(const void *a, size_t aBytes, const void *b, size_t bBytes) {
    std::less<const char *> before;
    const char *aStart = static_cast<const char *>(a);
    const char *bStart = static_cast<const char *>(b);
    return before(aStart, bStart + bBytes) && before(bStart, aStart + aBytes);
}

template <class Output>
int finish(DecodeResult result, const Output &out) {
    switch (result) {
        case DecodeResult::Done:
            break;
        case DecodeResult::OutputFull:
            return fail(ERROR_INSUFFICIENT_BUFFER);
        case DecodeResult::OutOfResources:
            return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (out.count() > static_cast<size_t>(INT_MAX)) {
        return fail(ERROR_INVALID_PARAMETER);  // the count cannot be returned
    }
    return static_cast<int>(out.count());
}

int convert(UINT codePage, DWORD flags, const char *source, int sourceBytes, wchar_t *destination,
            int destinationCharacters) {
    if (source == nullptr || sourceBytes == 0 || sourceBytes < -1 || destinationCharacters < 0 ||
        (destinationCharacters > 0 && destination == nullptr)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & ~static_cast<DWORD>(MB_PRECOMPOSED)) != 0) {
        return fail(ERROR_INVALID_FLAGS);
    }
    size_t bytes = static_cast<size_t>(sourceBytes);
    if (sourceBytes == -1) {
        bytes = std::strlen(source) + 1;  // the terminating zero is converted too
        if (bytes > static_cast<size_t>(INT_MAX)) {
            return fail(ERROR_INVALID_PARAMETER);
        }
    }
    if (destinationCharacters > 0 &&
        overlaps(source, bytes, destination,
                 static_cast<size_t>(destinationCharacters) * sizeof(wchar_t))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::string name = charsetNameForCodePage(codePage);
    if (name.empty()) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::shared_ptr<const Charset> charset = CharsetCatalog::instance().find(codePage, name);
    if (!charset) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const uint8_t *s = reinterpret_cast<const uint8_t *>(source);
    if (destinationCharacters == 0) {
        CountingOutput out;
        return finish(decodeCharset(*charset, s, bytes, out), out);
    }
    BufferOutput out(destination, static_cast<size_t>(destinationCharacters));
    return finish(decodeCharset(*charset, s, bytes, out), out);
}

}  // namespace

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                          int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    return tavrel::kernel::kernelCall(0, [&] {
        return convert(CodePage, dwFlags, lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar);
    });
}
