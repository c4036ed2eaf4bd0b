// MultiByteToWideChar for every code page the stand-in accepts (and those it refuses), and for
// CP_ACP under a set of locales.
//
// Input: byte 0 picks the code page, or for CP_ACP the locale and the variable that names it
// (LC_ALL, LC_CTYPE or LANG); byte 1 the flags; the rest is the text.
//
// Invariants: the count-only call equals the characters that a roomier buffer receives, and an
// exact-size buffer gets the same characters; one character less fails with 122; no call
// writes past the destination nor reads past the count given (both are storage of exactly that
// size); MB_PRECOMPOSED changes nothing; with -1 the text up to and including its first zero
// converts as it does with that explicit count; every character is a Unicode scalar value; a
// refused code page fails with 87 on every call. MB_ERR_INVALID_CHARS and any other flag fail
// with 1004 and write nothing: the stand-in substitutes invalid input, as the program's own
// call wants, and takes no flag but MB_PRECOMPOSED.
//
// And the characters themselves, by two references: for CP_ACP, whose characters are glibc's,
// iconv's reading of the text (all of it, where iconv reads it whole; else the characters
// before the first byte iconv rejects begin the output); for every code page, the converter's
// own decoders without the fast path (PlainBytes disabled; UTF-8 one sequence at a time), which
// the fast path must match character for character.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charset/charset_catalog.h"
#include "charset/charset_decoder.h"
#include "charset/charset_name.h"
#include "charset/wide_output.h"
#include "fuzz/byte_reader.h"
#include "fuzz/invariant.h"
#include "tavrel/platform.h"

namespace {

using tavrel::fuzz::printable;
using tavrel::fuzz::require;

constexpr DWORD kErrInvalidChars = 0x8;  // MB_ERR_INVALID_CHARS
constexpr wchar_t kUntouched = 0x5A5A5A;

struct Target {
    UINT codePage;
    const char *locale;   // CP_ACP: the locale's value; null for a numbered code page
    const char *charset;  // CP_ACP: iconv's name of the set the locale names; null for none
};

// The numbered code pages the stand-in accepts, those it refuses, then CP_ACP under locales of
// single-byte, multi-byte, stateful (escapes, shifts, base64 runs), composing and unknown sets.
const Target kTargets[] = {
    {437, nullptr, nullptr},
    {850, nullptr, nullptr},
    {852, nullptr, nullptr},
    {866, nullptr, nullptr},
    {874, nullptr, nullptr},
    {932, nullptr, nullptr},
    {1250, nullptr, nullptr},
    {1251, nullptr, nullptr},
    {1252, nullptr, nullptr},
    {1253, nullptr, nullptr},
    {1254, nullptr, nullptr},
    {1255, nullptr, nullptr},
    {1256, nullptr, nullptr},
    {1257, nullptr, nullptr},
    {1258, nullptr, nullptr},
    {20127, nullptr, nullptr},
    {20866, nullptr, nullptr},
    {21866, nullptr, nullptr},
    {28591, nullptr, nullptr},
    {28592, nullptr, nullptr},
    {28593, nullptr, nullptr},
    {28594, nullptr, nullptr},
    {28595, nullptr, nullptr},
    {28596, nullptr, nullptr},
    {28597, nullptr, nullptr},
    {28598, nullptr, nullptr},
    {28599, nullptr, nullptr},
    {28603, nullptr, nullptr},
    {28605, nullptr, nullptr},
    {CP_UTF8, nullptr, nullptr},
    {936, nullptr, nullptr},
    {949, nullptr, nullptr},
    {950, nullptr, nullptr},
    {20932, nullptr, nullptr},
    {50220, nullptr, nullptr},
    {51932, nullptr, nullptr},
    {51936, nullptr, nullptr},
    {51949, nullptr, nullptr},
    {54936, nullptr, nullptr},
    {1, nullptr, nullptr},
    {65000, nullptr, nullptr},
    {12000, nullptr, nullptr},
    {CP_ACP, "C", "UTF-8"},
    {CP_ACP, "POSIX", "UTF-8"},
    {CP_ACP, "", "UTF-8"},
    {CP_ACP, "en_US.UTF-8", "UTF-8"},
    {CP_ACP, "en_US.utf8", "utf8"},
    {CP_ACP, "ja_JP.SJIS", "SJIS"},
    {CP_ACP, "ja_JP.EUC-JP", "EUC-JP"},
    {CP_ACP, "ja_JP.ISO-2022-JP", "ISO-2022-JP"},
    {CP_ACP, "ja_JP.ISO-2022-JP-2", "ISO-2022-JP-2"},
    {CP_ACP, "ja_JP.ISO-2022-JP-3", "ISO-2022-JP-3"},
    {CP_ACP, "ko_KR.ISO-2022-KR", "ISO-2022-KR"},
    {CP_ACP, "zh_CN.ISO-2022-CN", "ISO-2022-CN"},
    {CP_ACP, "zh_CN.ISO-2022-CN-EXT", "ISO-2022-CN-EXT"},
    {CP_ACP, "x.UTF-7", "UTF-7"},
    {CP_ACP, "x.IBM930", "IBM930"},
    {CP_ACP, "x.IBM933", "IBM933"},
    {CP_ACP, "x.IBM037", "IBM037"},
    {CP_ACP, "zh_HK.BIG5-HKSCS", "BIG5-HKSCS"},
    {CP_ACP, "zh_TW.EUC-TW", "EUC-TW"},
    {CP_ACP, "ta_IN.TSCII", "TSCII"},
    {CP_ACP, "vi_VN.TCVN", "TCVN"},
    {CP_ACP, "he_IL.CP1255", "CP1255"},
    {CP_ACP, "vi_VN.CP1258", "CP1258"},
    {CP_ACP, "x.UTF-16LE", "UTF-16LE"},
    {CP_ACP, "zh_CN.GBK", "GBK"},
    {CP_ACP, "zh_CN.GB18030", "GB18030"},
    {CP_ACP, "ko_KR.CP949", "CP949"},
    {CP_ACP, "zh_TW.BIG5", "BIG5"},
    {CP_ACP, "ko_KR.EUC-KR", "EUC-KR"},
    {CP_ACP, "de_DE.ISO-8859-15@euro", "ISO-8859-15"},
    {CP_ACP, "ru_RU.KOI8-R", "KOI8-R"},
    {CP_ACP, "x.NO-SUCH-CHARSET", nullptr},
};
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

const char *const kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

// CP_ACP reads the environment at every call; the fuzzer runs one input at a time on one
// thread, so each input sets the variables it wants and clears the others.
void useLocale(const char *value, unsigned variable) {
    for (unsigned i = 0; i < 3; ++i) {
        if (i == variable) {
            ::setenv(kLocaleVariables[i], value, 1);
        } else {
            ::unsetenv(kLocaleVariables[i]);
        }
    }
}

struct Result {
    int count = 0;
    DWORD error = 0;
};

Result convert(UINT codePage, DWORD flags, const char *source, int bytes, wchar_t *destination,
               int characters) {
    SetLastError(0);
    Result r;
    r.count = MultiByteToWideChar(codePage, flags, source, bytes, destination, characters);
    r.error = r.count == 0 ? GetLastError() : 0;
    return r;
}

// A destination of exactly `characters` (at least one element, so the pointer is never null),
// filled with a value no conversion writes.
std::unique_ptr<wchar_t[]> destination(size_t characters) {
    auto buffer = std::make_unique<wchar_t[]>(characters == 0 ? 1 : characters);
    for (size_t i = 0; i < (characters == 0 ? 1 : characters); ++i) {
        buffer[i] = kUntouched;
    }
    return buffer;
}

bool untouched(const wchar_t *buffer, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (buffer[i] != kUntouched) {
            return false;
        }
    }
    return true;
}

// iconv's reading of `text` from the initial state: the characters up to the first byte it
// rejects (or a sequence cut short by the end), and whether it read the text whole.
struct IconvReading {
    std::wstring characters;
    bool whole = false;
};

IconvReading iconvReading(const char *charset, const std::string &text) {
    static_assert(sizeof(wchar_t) == 4);
    IconvReading reading;
    iconv_t descriptor =
        iconv_open(__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? "UTF-32BE" : "UTF-32LE", charset);
    require(descriptor != reinterpret_cast<iconv_t>(-1), "iconv knows the reference's set",
            charset);
    // A byte gives at most a few characters (TSCII: up to four); the flush at most a few more.
    std::wstring out(text.size() * 4 + 16, L'\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *o = reinterpret_cast<char *>(out.data());
    size_t oLeft = out.size() * sizeof(wchar_t);
    reading.whole = iconv(descriptor, &in, &inLeft, &o, &oLeft) != static_cast<size_t>(-1);
    require(reading.whole || errno != E2BIG, "the reference's buffer holds iconv's reading");
    if (reading.whole) {
        iconv(descriptor, nullptr, nullptr, &o, &oLeft);
    }
    iconv_close(descriptor);
    out.resize(out.size() - oLeft / sizeof(wchar_t));
    reading.characters = out;
    return reading;
}

// The converter's decoders without the fast path: the charset's description with no plain
// bytes, or UTF-8 one sequence at a time. None for a code page the converter refuses.
std::optional<std::wstring> withoutFastPath(UINT codePage, const std::string &text) {
    namespace cs = tavrel::charset;
    const std::string name = cs::charsetNameForCodePage(codePage);
    const std::shared_ptr<const cs::Charset> charset =
        name.empty() ? nullptr : cs::CharsetCatalog::instance().find(codePage, name);
    if (!charset) {
        return std::nullopt;
    }
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const size_t n = text.size();
    std::wstring out;
    if (charset->kind == cs::CharsetKind::Utf8) {
        for (size_t i = 0; i < n;) {
            const cs::Utf8Sequence sequence = cs::readUtf8Sequence(s + i, n - i);
            out += sequence.character;
            i += sequence.length;
        }
        return out;
    }
    cs::Charset plainless = *charset;
    plainless.plain = cs::PlainBytes();
    cs::CountingOutput counting;
    require(cs::decodeCharset(plainless, s, n, counting) == cs::DecodeResult::Done,
            "the decoders without the fast path count the text");
    out.resize(counting.count());
    cs::BufferOutput buffer(out.data(), out.size());
    require(cs::decodeCharset(plainless, s, n, buffer) == cs::DecodeResult::Done &&
                buffer.count() == out.size(),
            "the decoders without the fast path write what they counted");
    return out;
}

void checkCharacters(const Target &target, const std::string &text, const wchar_t *characters,
                     size_t n, const std::string &seen) {
    const std::wstring got(characters, n);
    const std::optional<std::wstring> plain = withoutFastPath(target.codePage, text);
    require(plain.has_value(), "a code page that converts has a description", seen);
    require(got == *plain, "the fast path gives what the decoders give without it",
            seen + "\n  converted " + printable(got) + "\n  without   " + printable(*plain));
    if (target.charset == nullptr) {
        return;
    }
    const IconvReading reading = iconvReading(target.charset, text);
    if (reading.whole) {
        require(got == reading.characters, "text iconv reads whole converts as iconv reads it",
                seen + "\n  converted " + printable(got) + "\n  iconv     " +
                    printable(reading.characters));
    } else {
        require(got.compare(0, reading.characters.size(), reading.characters) == 0,
                "what iconv reads before the first byte it rejects begins the characters",
                seen + "\n  converted " + printable(got) + "\n  iconv     " +
                    printable(reading.characters));
    }
}

void checkAll(const Target &target, DWORD flags, const std::string &text, const std::string &seen) {
    const UINT codePage = target.codePage;
    // Exactly the bytes, so that a read past the count is caught.
    const size_t size = text.size();
    const auto source = std::make_unique<char[]>(size == 0 ? 1 : size);
    std::memcpy(source.get(), text.data(), size);
    const int bytes = static_cast<int>(size);

    const Result counted = convert(codePage, flags, source.get(), bytes, nullptr, 0);
    if (counted.count == 0 && counted.error == 0 && size > 0) {
        // Text of shifts or escapes only: no characters, and no failure either.
        auto buffer = destination(4);
        const Result filled = convert(codePage, flags, source.get(), bytes, buffer.get(), 4);
        require(filled.count == 0 && filled.error == 0 && untouched(buffer.get(), 0, 4),
                "text without characters gives none with a buffer too", seen);
        return;
    }
    if (counted.count == 0) {
        require(counted.error == ERROR_INVALID_PARAMETER,
                "a conversion fails only for a refused code page or no text, with 87",
                seen + " error=" + std::to_string(counted.error));
        if (size == 0) {
            return;
        }
        auto buffer = destination(16);
        const Result filled = convert(codePage, flags, source.get(), bytes, buffer.get(), 16);
        require(filled.count == 0 && filled.error == ERROR_INVALID_PARAMETER &&
                    untouched(buffer.get(), 0, 16),
                "a refused code page fails alike with a buffer and writes nothing", seen);
        return;
    }
    const size_t n = static_cast<size_t>(counted.count);

    const size_t roomy = n + 8;
    auto big = destination(roomy);
    const Result intoBig =
        convert(codePage, flags, source.get(), bytes, big.get(), static_cast<int>(roomy));
    require(intoBig.count == counted.count,
            "the count-only call equals the characters a roomier buffer receives",
            seen + " counted=" + std::to_string(n) + " written=" + std::to_string(intoBig.count) +
                " error=" + std::to_string(intoBig.error));
    require(untouched(big.get(), n, roomy), "nothing is written past the characters returned",
            seen);
    checkCharacters(target, text, big.get(), n, seen);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint32_t>(big[i]);
        require(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF),
                "every character is a Unicode scalar value",
                seen + " at " + std::to_string(i) + ": " + std::to_string(c));
    }

    auto exact = destination(n);
    const Result intoExact =
        convert(codePage, flags, source.get(), bytes, exact.get(), static_cast<int>(n));
    require(intoExact.count == counted.count &&
                std::memcmp(exact.get(), big.get(), n * sizeof(wchar_t)) == 0,
            "a buffer of exactly the count gets the same characters", seen);

    if (n > 1) {
        auto small = destination(n - 1);
        const Result intoSmall =
            convert(codePage, flags, source.get(), bytes, small.get(), static_cast<int>(n - 1));
        require(intoSmall.count == 0 && intoSmall.error == ERROR_INSUFFICIENT_BUFFER,
                "one character less fails with 122",
                seen + " returned=" + std::to_string(intoSmall.count) +
                    " error=" + std::to_string(intoSmall.error));
    }

    // MB_PRECOMPOSED changes nothing.
    auto other = destination(roomy);
    const Result precomposed = convert(codePage, flags ^ MB_PRECOMPOSED, source.get(), bytes,
                                       other.get(), static_cast<int>(roomy));
    require(precomposed.count == counted.count &&
                std::memcmp(other.get(), big.get(), n * sizeof(wchar_t)) == 0,
            "MB_PRECOMPOSED changes nothing", seen);

    // -1: up to and including the first zero, as with that explicit count.
    const std::string terminatedText = text.substr(0, text.find('\0'));
    const auto terminated = std::make_unique<char[]>(terminatedText.size() + 1);
    std::memcpy(terminated.get(), terminatedText.c_str(), terminatedText.size() + 1);
    const int withZero = static_cast<int>(terminatedText.size() + 1);
    const Result explicitCount = convert(codePage, flags, terminated.get(), withZero, nullptr, 0);
    const Result minusOne = convert(codePage, flags, terminated.get(), -1, nullptr, 0);
    require(minusOne.count == explicitCount.count && minusOne.error == explicitCount.error,
            "-1 counts as the explicit count up to and including the zero", seen);
    if (explicitCount.count > 0) {
        const size_t m = static_cast<size_t>(explicitCount.count);
        auto a = destination(m);
        auto b = destination(m);
        convert(codePage, flags, terminated.get(), withZero, a.get(), static_cast<int>(m));
        const Result r =
            convert(codePage, flags, terminated.get(), -1, b.get(), static_cast<int>(m));
        require(r.count == explicitCount.count &&
                    std::memcmp(a.get(), b.get(), m * sizeof(wchar_t)) == 0,
                "-1 converts as the explicit count up to and including the zero", seen);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavrel::fuzz::ByteReader input(data, size);
    const unsigned pick = input.byte();
    const Target &target = kTargets[pick % kTargetCount];
    const unsigned flagChoice = input.byte();
    const std::string text = input.rest();
    std::string seen = "code page " + std::to_string(target.codePage);
    if (target.locale != nullptr) {
        const unsigned variable = pick / kTargetCount % 3;
        useLocale(target.locale, variable);
        seen += std::string(" ") + kLocaleVariables[variable] + "=" + target.locale;
    }
    seen += " text=" + printable(text);

    const DWORD flags = (flagChoice & 1) != 0 ? MB_PRECOMPOSED : 0;
    if (text.size() > 0 && (flagChoice & 6) != 0) {
        // A flag the stand-in does not take: refused before anything is read or written.
        const DWORD refusedFlag =
            (flagChoice & 2) != 0 ? kErrInvalidChars : (static_cast<DWORD>(flagChoice) << 4);
        const size_t bytes = text.size();
        auto source = std::make_unique<char[]>(bytes);
        std::memcpy(source.get(), text.data(), bytes);
        auto buffer = destination(bytes + 4);
        const Result r =
            convert(target.codePage, flags | refusedFlag, source.get(), static_cast<int>(bytes),
                    buffer.get(), static_cast<int>(bytes + 4));
        require(r.count == 0 &&
                    (r.error == ERROR_INVALID_FLAGS || r.error == ERROR_INVALID_PARAMETER) &&
                    untouched(buffer.get(), 0, bytes + 4),
                "a flag the stand-in does not take fails with 1004 (or 87 for a refused code "
                "page) and writes nothing",
                seen + " flags=" + std::to_string(flags | refusedFlag) +
                    " error=" + std::to_string(r.error));
    }
    checkAll(target, flags, text, seen);
    return 0;
}
