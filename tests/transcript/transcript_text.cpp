/*
 * Turns raw bytes and wide text into printable ASCII. Byte and wide escaping share one escaper for
 * a single value, and the wide functions that escape and count share one walk over code points, so
 * they agree on what a character is. The printf-style formatter at the end supplies the
 * hexadecimal forms.
 */
#include "transcript_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tavrel::transcript {

namespace {

// The backslash is escaped too, so a real line feed (\n) and a backslash followed by n (\\n) stay
// distinct in the output.
void appendEscaped(std::string &out, uint32_t value) {
    switch (value) {
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '"':
            out += "\\\"";
            return;
        default:
            break;
    }
    if (value >= 0x20 && value < 0x7F) {
        out += static_cast<char>(value);
    } else {
        out += format("\\u{%X}", static_cast<unsigned>(value));
    }
}

bool isHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks `units` wide characters as code points, calling `visit` for each.
template <class Visit>
void forEachCodePoint(const WCHAR *text, size_t units, Visit visit) {
    for (size_t i = 0; i < units; ++i) {
        uint32_t value = static_cast<uint32_t>(text[i]);
        if (sizeof(WCHAR) == 2) {
            // Drops the sign extension a signed 16-bit WCHAR would bring, which would defeat the
            // surrogate range tests.
            value &= 0xFFFF;
            if (isHighSurrogate(value) && i + 1 < units &&
                isLowSurrogate(static_cast<uint32_t>(text[i + 1]) & 0xFFFF)) {
                const uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
                // Each half carries 10 bits: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all
                // in hexadecimal. The extra step of i then keeps the low half from being visited
                // again.
                value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        visit(value);
    }
}

}  // namespace

std::string escapeBytes(const char *bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80 || (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\t') ||
            byte == 0x7F) {
            out += format("\\x%02X", byte);
        } else {
            appendEscaped(out, byte);
        }
    }
    return out;
}

std::string escapeWide(const WCHAR *text, size_t units) {
    std::string out;
    forEachCodePoint(text, units, [&out](uint32_t value) { appendEscaped(out, value); });
    return out;
}

size_t codePoints(const WCHAR *text, size_t units) {
    size_t count = 0;
    forEachCodePoint(text, units, [&count](uint32_t) { ++count; });
    return count;
}

size_t lastCodePointUnits(const WCHAR *text, size_t units) {
    if (units == 0) {
        return 0;
    }
    // Looking at the last two units is enough: a high surrogate is never the second half of an
    // earlier pair, so this agrees with the forward walk.
    if (sizeof(WCHAR) == 2 && units >= 2 &&
        isHighSurrogate(static_cast<uint32_t>(text[units - 2]) & 0xFFFF) &&
        isLowSurrogate(static_cast<uint32_t>(text[units - 1]) & 0xFFFF)) {
        return 2;
    }
    return 1;
}

std::string fingerprint(const std::string &bytes) {
    uint32_t hash = 2166136261u;
    // Taken as unsigned char so that bytes from 80 up are not sign-extended into the hash; the
    // multiplication wraps modulo 2^32.
    for (unsigned char byte : bytes) {
        hash = (hash ^ byte) * 16777619u;
    }
    return format("%08x", static_cast<unsigned>(hash));
}

std::string format(const char *pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list again;
    // The measuring call uses up `arguments`, so the writing call needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, arguments);
    va_end(arguments);
    std::string out;
    // A formatting error (negative length) and an empty result both return an empty string.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, again);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(again);
    return out;
}

}  // namespace tavrel::transcript
