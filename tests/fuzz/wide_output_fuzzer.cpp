// The console's "%ls" and "%S" conversion of the POSIX entry (narrow printf of wide text in the
// charset of CP_ACP), with widths, precisions, '-', '*' and positional arguments.
//
// Input: byte 0 picks the locale (the charset of CP_ACP); byte 1 the format's shape; bytes 2
// and 3 its width and precision; the rest is the wide text, a byte below 0x80 one character
// and a byte from 0x80 up, with the two after it, one character of any code point.
//
// Invariants: the count returned is the bytes written; the padding is spaces on the side '-'
// asks for, up to the width; what is left is the longest start of the text whose encoding from
// the initial state, with its shift back, fits in the precision (the whole text without one),
// byte for byte as iconv encodes that start (the reference; the text is cut at 200 characters);
// MultiByteToWideChar(CP_ACP) reads it back as that start and leaves no shift state open (text
// written after it reads back unchanged); the call fails with -1 only when the text holds a
// character the charset cannot.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "entry/ansi_wide_output.h"
#include "fuzz/byte_reader.h"
#include "fuzz/invariant.h"
#include "tavrel/platform.h"

namespace {

using tavrel::fuzz::printable;
using tavrel::fuzz::require;

struct Locale {
    const char *value;    // LC_ALL
    const char *charset;  // iconv's name of the charset it names
};

const Locale kLocales[] = {
    {"C.UTF-8", "UTF-8"},
    {"en_US.ISO-8859-1", "ISO-8859-1"},
    {"x.CP1252", "CP1252"},
    {"ja_JP.SJIS", "SJIS"},
    {"ja_JP.EUC-JP", "EUC-JP"},
    {"zh_CN.GBK", "GBK"},
    {"zh_CN.GB18030", "GB18030"},
    {"zh_TW.BIG5", "BIG5"},
    {"zh_HK.BIG5-HKSCS", "BIG5-HKSCS"},
    {"ja_JP.ISO-2022-JP", "ISO-2022-JP"},
    {"ja_JP.ISO-2022-JP-2", "ISO-2022-JP-2"},
    {"ko_KR.ISO-2022-KR", "ISO-2022-KR"},
    {"zh_CN.ISO-2022-CN-EXT", "ISO-2022-CN-EXT"},
    {"x.UTF-7", "UTF-7"},
    {"x.IBM930", "IBM930"},
    {"ru_RU.KOI8-R", "KOI8-R"},
    {"ta_IN.TSCII", "TSCII"},
    {"he_IL.CP1255", "CP1255"},
    {"vi_VN.CP1258", "CP1258"},
    {"x.UTF-16LE", "UTF-16LE"},
    {"x.NO-SUCH-CHARSET", nullptr},
};
constexpr size_t kLocaleCount = sizeof kLocales / sizeof kLocales[0];

// The reference encoder: `text` from the initial state, then the shift back unless `open`;
// nullopt when the charset cannot hold a character of it.
std::optional<std::string> encoded(const char *charset, const std::wstring &text,
                                   bool open = false) {
    // From UTF-32 (wchar_t here), which takes no lone surrogate: those are no characters.
    static_assert(sizeof(wchar_t) == 4);
    iconv_t descriptor =
        iconv_open(charset, __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? "UTF-32BE" : "UTF-32LE");
    if (descriptor == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out(text.size() * 16 + 64, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(text.data()));
    size_t inLeft = text.size() * sizeof(wchar_t);
    char *o = out.data();
    size_t oLeft = out.size();
    bool ok = iconv(descriptor, &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1);
    if (ok && !open) {
        ok = iconv(descriptor, nullptr, nullptr, &o, &oLeft) != static_cast<size_t>(-1);
    }
    iconv_close(descriptor);
    if (!ok) {
        return std::nullopt;
    }
    out.resize(out.size() - oLeft);
    return out;
}

std::wstring decoded(const std::string &bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    SetLastError(0);
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n == 0 && GetLastError() == 0) {
        return std::wstring();  // bytes that are only shifts or escapes
    }
    if (n <= 0) {
        return L"<conversion failed>";
    }
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

struct Conversion {
    std::wstring text;
    int width = 0;  // 0: none
    bool left = false;
    int precision = -1;  // -1: none
};

// What the reference expects of one conversion: its bytes before padding and the characters
// they stand for, or nullopt for a failed call. The characters are taken in order while their
// bytes (without the shift back) stay within the precision; one that the charset cannot hold
// fails the call when it is reached. Of those taken, the longest start whose bytes with the
// shift back fit is kept.
struct Expected {
    std::string core;
    std::wstring kept;
};

std::optional<Expected> expected(const char *charset, const Conversion &c) {
    if (charset == nullptr) {
        return std::nullopt;
    }
    const size_t limit = c.precision < 0 ? SIZE_MAX : static_cast<size_t>(c.precision);
    const std::wstring &text = c.text;
    size_t taken = 0;
    while (taken < text.size()) {
        const std::optional<std::string> open = encoded(charset, text.substr(0, taken + 1), true);
        if (!open) {
            return std::nullopt;
        }
        if (open->size() > limit) {
            break;
        }
        ++taken;
    }
    for (size_t keep = taken;; --keep) {
        const std::string bytes = *encoded(charset, text.substr(0, keep));
        if (bytes.size() <= limit) {
            return Expected{bytes, text.substr(0, keep)};
        }
        if (keep == 0) {
            return Expected{};  // not even the shift back alone fits
        }
    }
}

// Checks one conversion's output (`out`, padding included) against the reference.
void checkConversion(const Locale &locale, const Conversion &c, const Expected &e,
                     const std::string &out, const std::string &seen) {
    const size_t width = static_cast<size_t>(c.width);
    const size_t padding = e.core.size() < width ? width - e.core.size() : 0;
    const std::string spaces(padding, ' ');
    const std::string want = c.left ? e.core + spaces : spaces + e.core;
    require(out == want,
            "the bytes are the longest start that fits, as iconv encodes it, padded to the width",
            seen + "\n  written  " + printable(out) + "\n  expected " + printable(want));
    // Read back through MultiByteToWideChar, unless the text itself writes shifts or escapes
    // (SO, SI, ESC as characters): the start of the text, and no shift state left open, so
    // that text written after it reads back unchanged.
    if (e.kept.find_first_of(L"\x0E\x0F\x1B") != std::wstring::npos) {
        return;
    }
    const std::string after = *encoded(locale.charset, L"AB");
    require(decoded(e.core + after) == decoded(e.core) + L"AB",
            "no shift state is left open after the text", seen + " bytes=" + printable(e.core));
}

// fprintf into memory: its result, and the bytes that reached the stream.
struct Formatted {
    int result = 0;
    std::string bytes;
};

template <class... Arguments>
Formatted format(const std::string &format, Arguments... arguments) {
    Formatted f;
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    if (stream == nullptr) {
        tavrel::fuzz::fail("open_memstream failed");
    }
    f.result = std::fprintf(stream, format.c_str(), arguments...);
    std::fclose(stream);
    f.bytes.assign(buffer, size);
    std::free(buffer);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!tavrel::entry::encodeWideOutputAsAnsi()) {
        std::fputs("the C library offers no printf hook\n", stderr);
        std::abort();
    }
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavrel::fuzz::ByteReader input(data, size);
    const Locale &locale = kLocales[input.below(kLocaleCount)];
    ::setenv("LC_ALL", locale.value, 1);
    const unsigned shape = input.byte();
    const int width = static_cast<int>(input.below(41));
    const int precision = static_cast<int>(input.below(42)) - 1;
    std::wstring text;
    while (!input.empty()) {
        const uint8_t b = input.byte();
        if (b < 0x80) {
            text.push_back(static_cast<wchar_t>(b));
        } else {
            const uint32_t code = ((b & 0x7Fu) << 16 | input.number(2)) % 0x110000u;
            text.push_back(static_cast<wchar_t>(code));
        }
    }
    // Up to the first zero; at most 200 characters, as the reference encodes every start.
    text = text.substr(0, std::min<size_t>(std::wcslen(text.c_str()), 200));
    const bool left = (shape & 1) != 0;
    const char *conversion = (shape & 2) != 0 ? "S" : "ls";
    const unsigned form = shape >> 2 & 3;
    const bool hasWidth = (shape & 16) != 0;
    const bool hasPrecision = (shape & 32) != 0;

    std::string shapeText;
    Formatted written;
    std::vector<Conversion> conversions(1);
    conversions.reserve(2);  // `first` stays where it is
    Conversion &first = conversions[0];
    first.text = text;
    first.width = hasWidth ? width : 0;
    first.left = left;
    first.precision = hasPrecision ? precision : -1;
    const std::string flags = left ? "-" : "";
    const std::string widthText = hasWidth ? std::to_string(width) : "";
    const std::string precisionText =
        hasPrecision && precision >= 0 ? "." + std::to_string(precision) : "";
    switch (form) {
        case 0:  // "%-12.5ls"
            shapeText = "%" + flags + widthText + precisionText + conversion;
            written = format(shapeText, text.c_str());
            break;
        case 1: {  // "%*.*ls": a negative width means '-'
            const int w = hasWidth ? (left ? -width : width) : 0;
            first.left = left && hasWidth;
            shapeText = std::string("%*.*") + conversion;
            written = format(shapeText, w, first.precision, text.c_str());
            break;
        }
        case 2:  // "%3$-*1$.*2$ls"
            shapeText = "%3$" + flags + "*1$.*2$" + conversion;
            written = format(shapeText, first.width, first.precision, text.c_str());
            break;
        default: {  // "%2$-5.3ls|%1$S": two texts, the second written first, with the flags
            const size_t half = text.size() / 2;
            Conversion plain;
            plain.text = text.substr(0, half);
            first.text = text.substr(half);
            conversions.push_back(plain);
            shapeText =
                "%2$" + flags + widthText + precisionText + conversion + "|%1$" + conversion;
            written = format(shapeText, plain.text.c_str(), first.text.c_str());
            break;
        }
    }
    const std::string seen =
        std::string("LC_ALL=") + locale.value + " format=" + shapeText + " text=" + printable(text);

    std::vector<Expected> wanted;
    bool fails = false;
    for (const Conversion &c : conversions) {
        const std::optional<Expected> e = expected(locale.charset, c);
        fails |= !e.has_value();
        if (e) {
            wanted.push_back(*e);
        }
    }
    if (fails) {
        require(written.result < 0,
                "a character the charset cannot hold, once reached, fails the call with -1",
                seen + " written=" + printable(written.bytes));
        return 0;
    }
    require(written.result >= 0, "the call fails only for a character the charset cannot hold",
            seen);
    const std::string &all = written.bytes;
    require(static_cast<size_t>(written.result) == all.size(),
            "the count returned is the bytes written",
            seen + " returned=" + std::to_string(written.result) +
                " written=" + std::to_string(all.size()));
    if (conversions.size() == 1) {
        checkConversion(locale, first, wanted[0], all, seen);
        return 0;
    }
    // The flagged conversion, '|', then the plain one.
    const size_t tail = wanted[1].core.size();
    require(all.size() > tail && all[all.size() - tail - 1] == '|',
            "the second conversion is written after the first",
            seen + " written=" + printable(all));
    checkConversion(locale, first, wanted[0], all.substr(0, all.size() - tail - 1), seen);
    checkConversion(locale, conversions[1], wanted[1], all.substr(all.size() - tail), seen);
    return 0;
}
