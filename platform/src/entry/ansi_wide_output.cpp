// glibc lets a program take over a conversion of printf (register_printf_specifier); a handler
// that returns -2 hands the argument back to glibc's own conversion. The handlers here take
// only the wide string conversions of narrow output and leave every other case to glibc.
#include "entry/ansi_wide_output.h"

#include <langinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ on glibc
#include <cwchar>
#include <string>

#if defined(__GLIBC__)
#include <iconv.h>
#include <printf.h>
#endif

#include "charset/charset_name.h"
#if defined(__GLIBC__)
#include "charset/iconv_descriptor.h"
#endif

namespace tavrel::entry {

namespace {

#if defined(__GLIBC__)

bool isWideStringConversion(const printf_info *info) {
    return info->spec == L'S' || (info->spec == L's' && info->is_long != 0);
}

int wideStringArgument(const printf_info *info, size_t n, int *argtypes, int *size) {
    if (n > 0) {
        argtypes[0] = isWideStringConversion(info) ? PA_WSTRING : PA_STRING;
        size[0] = sizeof(const void *);
    }
    return 1;
}

constexpr size_t kCannotHold = SIZE_MAX;

// Encodes from the initial state at most `count` characters of `text` into `bytes`, stopping
// before the first whose bytes would take `bytes` past `limit`. When all `count` fit, the
// shift back to the initial state follows, which `limit` does not cover; when one does not,
// nothing follows, as the descriptor's state is then that character's. Returns the characters
// encoded, or kCannotHold for a character the charset cannot hold.
size_t encodeRun(iconv_t descriptor, const wchar_t *text, size_t count, size_t limit,
                 std::string *bytes) {
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    bytes->clear();
    char buffer[64];
    for (size_t encoded = 0; encoded < count; ++encoded) {
        char *in = const_cast<char *>(reinterpret_cast<const char *>(text + encoded));
        size_t inLeft = sizeof(wchar_t);
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
            return kCannotHold;
        }
        const size_t produced = sizeof buffer - outLeft;
        if (produced > limit - bytes->size()) {
            return encoded;
        }
        bytes->append(buffer, produced);
    }
    char *out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(descriptor, nullptr, nullptr, &out, &outLeft);
    bytes->append(buffer, sizeof buffer - outLeft);
    return count;
}

// Encodes `text` whole characters at a time, ending in the initial state. With a precision
// (not negative), the bytes, the shift back included, are at most that many: the characters
// kept are the longest start of `text` that fits together with its shift back. In a stateful
// charset a character's bytes depend on those before it, and the shift back (or the pending
// bits of a base64 run) on the last one, so each shorter start is encoded again from the
// initial state. False for a character the charset cannot hold.
bool encode(iconv_t descriptor, const wchar_t *text, int precision, std::string *bytes) {
    const size_t limit = precision < 0 ? SIZE_MAX : static_cast<size_t>(precision);
    size_t count = std::wcslen(text);
    for (;;) {
        const size_t encoded = encodeRun(descriptor, text, count, limit, bytes);
        if (encoded == kCannotHold) {
            return false;
        }
        if (encoded < count) {
            count = encoded;  // the characters whose own bytes fit, again with their shift back
        } else if (bytes->size() <= limit) {
            return true;
        } else if (count == 0) {
            bytes->clear();  // a shift back with no character before it: nothing fits
            return true;
        } else {
            --count;  // the last character fits, but not together with its shift back
        }
    }
}

int writeWideString(FILE *stream, const printf_info *info, const void *const *args) {
    if (info->wide != 0 || !isWideStringConversion(info)) {
        return -2;  // glibc's own conversion
    }
    const wchar_t *text = *static_cast<const wchar_t *const *>(args[0]);
    if (text == nullptr) {
        return -2;  // glibc writes "(null)"
    }
    std::string bytes;
    try {
        const tavrel::charset::IconvDescriptor descriptor(
            tavrel::charset::ansiCharsetName(),
            tavrel::charset::IconvDescriptor::Direction::FromWide);
        if (!descriptor.valid() || !encode(descriptor.get(), text, info->prec, &bytes)) {
            return -1;
        }
        if (info->width > 0 && bytes.size() < static_cast<size_t>(info->width)) {
            const std::string padding(static_cast<size_t>(info->width) - bytes.size(), ' ');
            bytes = info->left != 0 ? bytes + padding : padding + bytes;
        }
    } catch (...) {
        return -1;  // out of memory
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return -1;
    }
    return static_cast<int>(bytes.size());
}

#endif

}  // namespace

bool localeEncodes(const std::string &charset) {
    const std::string codeset = nl_langinfo(CODESET);
    if (tavrel::charset::isUtf8Name(charset) || tavrel::charset::isUtf8Name(codeset)) {
        return tavrel::charset::isUtf8Name(charset) && tavrel::charset::isUtf8Name(codeset);
    }
    return tavrel::charset::comparableCharsetName(codeset) ==
           tavrel::charset::comparableCharsetName(charset);
}

bool encodeWideOutputAsAnsi() {
#if defined(__GLIBC__)
    return register_printf_specifier('s', writeWideString, wideStringArgument) == 0 &&
           register_printf_specifier('S', writeWideString, wideStringArgument) == 0;
#else
    return false;
#endif
}

}  // namespace tavrel::entry
