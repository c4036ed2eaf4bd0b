// MultiByteToWideChar with explicit code page numbers. Each input is converted three ways:
// the size probe (no destination), the full conversion, and a destination one code point too
// small. Counts print in code points, so a surrogate pair (2-byte WCHAR) and a single UTF-32
// character (4-byte WCHAR) read the same; a note gives the raw count when they differ.
#include <vector>

#include "sequences.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

const std::string kSequence = "code-page";

struct Probe {
    UINT codePage;
    const char *label;
    std::string bytes;
};

const Probe kProbes[] = {
    {CP_UTF8, "ascii", "hello"},
    {CP_UTF8, "two-byte", "caf\xC3\xA9"},
    {CP_UTF8, "three-byte", "\xE2\x82\xAC"},
    {CP_UTF8, "four-byte", "\xF0\x9F\x98\x80"},
    {CP_UTF8, "invalid-byte",
     "a\xFF"
     "b"},
    {CP_UTF8, "cut-sequence", "a\xE2\x82"},
    {CP_UTF8, "overlong", "\xC0\xAF"},
    {CP_UTF8, "surrogate-encoded", "\xED\xA0\x80"},
    {CP_UTF8, "zero-inside", std::string("a\0b", 3)},
    {1252, "ascii", "hello"},
    {1252, "high-half", "\x80\x9F\xE9\xFF"},
    {1252, "undefined-81", "\x81"},
    {1252, "undefined-8d-8f-90-9d", "\x8D\x8F\x90\x9D"},
    {932, "ascii", "hello\\~"},
    {932, "hiragana", "\x82\xA0\x82\xA2"},
    {932, "half-width-katakana", "\xB1\xB2"},
    {932, "nec-special", "\x87\x40"},
    {932, "ibm-extension", "\xFA\x40"},
    {932, "lead-byte-at-end", "a\x82"},
    {932, "bad-trail-byte", "\x82\x20"},
    {932, "unassigned-lead", "\x80\xA0"},
    {932, "unused-single-bytes", "\xFD\xFE\xFF"},
    {1250, "holes", "\x81\x83\x88\x90\x98"},
    {1251, "holes", "\x98"},
    {1253, "holes", "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F"},
    {1253, "undefined-high", "\xAA\xD2\xFF"},
    {1254, "holes", "\x81\x8D\x8E\x8F\x90\x9D\x9E"},
    {1255, "holes", "\x81\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F"},
    {1255, "letter-then-hole", "\xE0\x81"},
    {1255, "undefined-high", "\xCA\xD9\xDF\xFB\xFC\xFF"},
    {1257, "holes", "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F"},
    {1257, "undefined-high", "\xA1\xA5"},
    {1258, "holes", "\x81\x8A\x8D\x8E\x8F\x90\x9A\x9D\x9E"},
    {1258, "letter-then-hole",
     "a\x81"
     "b"},
    {874, "holes", "\x81\x90\x98\xDB\xFC"},
    {936, "lead-byte-at-end", "a\x81"},
    {936, "user-defined-area", "\xAA\xA1"},
    {949, "lead-byte-at-end", "a\x81"},
    {949, "user-defined-area", "\xC9\xA1"},
    {950, "lead-byte-at-end", "a\xA1"},
    {950, "unused-single-byte", "\x80"},
    {950, "user-defined-area", "\x81\x40"},
    {20127, "high-byte", "\x80\xE9"},
    {20932, "lead-byte-at-end", "a\xA4"},
    {20932, "jis-x-0212", "\x8F\xB0\xA1"},
    {50220, "ascii", "hello"},
    {51932, "ascii", "hello"},
    {51936, "ascii", "hello"},
    {51949, "lead-byte-at-end", "a\xB0"},
    {54936, "lead-byte-at-end", "a\x81"},
};

// The count returned, in code points of `converted` (the full conversion's characters).
std::string codePointCount(int units, const std::vector<WCHAR> &converted, int convertedUnits) {
    if (units <= 0 || units > convertedUnits) {
        return std::to_string(units);
    }
    const size_t points = codePoints(converted.data(), static_cast<size_t>(units));
    return std::to_string(points);
}

void convert(const Probe &probe, const std::string &prefix, int sourceBytes) {
    const char *source = probe.bytes.c_str();
    SetLastError(0);
    const int needed = MultiByteToWideChar(probe.codePage, 0, source, sourceBytes, nullptr, 0);
    const DWORD probeError = needed > 0 ? 0 : GetLastError();

    std::vector<WCHAR> buffer(probe.bytes.size() * 2 + 8, 0);
    SetLastError(0);
    const int written = MultiByteToWideChar(probe.codePage, 0, source, sourceBytes, buffer.data(),
                                            static_cast<int>(buffer.size()));
    const DWORD convertError = written > 0 ? 0 : GetLastError();
    const size_t shown = written > 0 ? static_cast<size_t>(written) : 0;

    std::string text = format(
        "%s probe=%s error=%lu convert=%s error=%lu", prefix.c_str(),
        codePointCount(needed, buffer, written).c_str(), static_cast<unsigned long>(probeError),
        codePointCount(written, buffer, written).c_str(), static_cast<unsigned long>(convertError));
    text += format(" text=\"%s\"", escapeWide(buffer.data(), shown).c_str());

    if (written > 0 && codePoints(buffer.data(), shown) > 1) {
        // Room for all but the last code point, whatever its width in units.
        const int room = written - static_cast<int>(lastCodePointUnits(buffer.data(), shown));
        std::vector<WCHAR> small(static_cast<size_t>(room), 0);
        SetLastError(0);
        const int cut =
            MultiByteToWideChar(probe.codePage, 0, source, sourceBytes, small.data(), room);
        text += format(" one-short=%d error=%lu", cut,
                       static_cast<unsigned long>(cut > 0 ? 0 : GetLastError()));
    }
    printLine(kSequence, text);
    if (written > 0 && codePoints(buffer.data(), shown) != shown) {
        printNote(kSequence, format("%s: %d units for %lu code points", prefix.c_str(), written,
                                    static_cast<unsigned long>(codePoints(buffer.data(), shown))));
    }
}

void badArguments() {
    const char *source = "abc";
    WCHAR buffer[8];
    struct Case {
        const char *label;
        UINT codePage;
        DWORD flags;
        int sourceBytes;
        int destinationCharacters;
    };
    const Case cases[] = {
        {"unknown code page 12345", 12345, 0, 3, 8},
        {"source length 0", CP_UTF8, 0, 0, 8},
        {"source length -2", CP_UTF8, 0, -2, 8},
        {"destination length -1", CP_UTF8, 0, 3, -1},
        {"MB_PRECOMPOSED in 1252", 1252, MB_PRECOMPOSED, 3, 8},
        {"MB_PRECOMPOSED in UTF-8", CP_UTF8, MB_PRECOMPOSED, 3, 8},
        {"unknown flag 0x100 in 1252", 1252, 0x100, 3, 8},
    };
    for (const Case &c : cases) {
        SetLastError(0);
        const int result = MultiByteToWideChar(c.codePage, c.flags, source, c.sourceBytes, buffer,
                                               c.destinationCharacters);
        printLine(kSequence, format("%s: %d error=%lu", c.label, result,
                                    static_cast<unsigned long>(result > 0 ? 0 : GetLastError())));
    }
}

}  // namespace

void runCodePages() {
    for (const Probe &probe : kProbes) {
        const std::string prefix = format("cp%u %s", probe.codePage, probe.label);
        convert(probe, prefix, static_cast<int>(probe.bytes.size()));
        if (probe.bytes.find('\0') == std::string::npos) {
            convert(probe, prefix + " (-1)", -1);
        }
    }
    badArguments();
}

}  // namespace tavrel::transcript
