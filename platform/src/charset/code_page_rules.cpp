#include "charset/code_page_rules.h"

#include <cstddef>
#include <cstdint>

namespace tavrel::charset {

namespace {

// Bytes `first`..`last` are the characters `character`, `character` + 1, ...
struct ByteRun {
    uint8_t first;
    uint8_t last;
    wchar_t character;
};

struct Rule {
    UINT codePage;
    wchar_t defaultCharacter;
    // Bytes 0x80..0x9F that the platform's table maps to the C1 control of the same value: the
    // holes of the Windows 874 and 125x tables.
    const char *c1Holes;
    const ByteRun *runs;
    size_t runCount;
    bool leadByteTakesNextByte;
};

constexpr wchar_t kReplacement = 0xFFFD;

// Code page 932: KATAKANA MIDDLE DOT for invalid input; the single bytes that no Shift_JIS
// character uses.
constexpr ByteRun kCodePage932[] = {
    {0x80, 0x80, 0x0080}, {0xA0, 0xA0, 0xF8F0}, {0xFD, 0xFF, 0xF8F1}};

// Private-use characters for the bytes that the sets leave undefined above 0x9F (and in 1255 a
// Hebrew point that glibc's table lacks).
constexpr ByteRun kCodePage874[] = {{0xDB, 0xDE, 0xF8C1}, {0xFC, 0xFF, 0xF8C5}};
constexpr ByteRun kCodePage1253[] = {
    {0xAA, 0xAA, 0xF8F9}, {0xD2, 0xD2, 0xF8FA}, {0xFF, 0xFF, 0xF8FB}};
constexpr ByteRun kCodePage1255[] = {
    {0xCA, 0xCA, 0x05BA}, {0xD9, 0xDF, 0xF88D}, {0xFB, 0xFC, 0xF894}, {0xFF, 0xFF, 0xF896}};
constexpr ByteRun kCodePage1257[] = {{0xA1, 0xA1, 0xF8FC}, {0xA5, 0xA5, 0xF8FD}};
constexpr ByteRun kCodePage28593[] = {
    {0xA5, 0xA5, 0xF7F5}, {0xAE, 0xAE, 0xF7F6}, {0xBE, 0xBE, 0xF7F7}, {0xC3, 0xC3, 0xF7F8},
    {0xD0, 0xD0, 0xF7F9}, {0xE3, 0xE3, 0xF7FA}, {0xF0, 0xF0, 0xF7FB}};
constexpr ByteRun kCodePage28596[] = {
    {0xA1, 0xA3, 0xF7C8}, {0xA5, 0xAB, 0xF7CB}, {0xAE, 0xBA, 0xF7D2}, {0xBC, 0xBE, 0xF7DF},
    {0xC0, 0xC0, 0xF7E2}, {0xDB, 0xDF, 0xF7E3}, {0xF3, 0xFF, 0xF7E8}};

// Code page 20127 keeps the low seven bits of a byte above 0x7F.
constexpr ByteRun kCodePage20127[] = {{0x80, 0xFF, 0x0000}};

// Tables of another edition than glibc's: 21866 is KOI8-U with the Belarusian short U, 28597
// ISO-8859-7 before its 2003 additions (which are private-use characters there), 28598 with
// the overline and without the direction marks.
constexpr ByteRun kCodePage21866[] = {{0xAE, 0xAE, 0x045E}, {0xBE, 0xBE, 0x040E}};
constexpr ByteRun kCodePage28597[] = {
    {0xA1, 0xA1, 0x02BD}, {0xA2, 0xA2, 0x02BC}, {0xA4, 0xA5, 0xF7C2}, {0xAA, 0xAA, 0xF7C4},
    {0xAE, 0xAE, 0xF7C5}, {0xD2, 0xD2, 0xF7C6}, {0xFF, 0xFF, 0xF7C7}};
constexpr ByteRun kCodePage28598[] = {
    {0xA1, 0xA1, 0xF79C}, {0xAF, 0xAF, 0x203E}, {0xBF, 0xDE, 0xF79D}, {0xFB, 0xFF, 0xF7BD}};

template <size_t N>
constexpr size_t countOf(const ByteRun (&)[N]) {
    return N;
}

constexpr Rule kRules[] = {
    {874, kReplacement,
     "\x81\x82\x83\x84\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F",
     kCodePage874, countOf(kCodePage874), false},
    {932, 0x30FB, "", kCodePage932, countOf(kCodePage932), true},
    {1250, kReplacement, "\x81\x83\x88\x90\x98", nullptr, 0, false},
    {1251, kReplacement, "\x98", nullptr, 0, false},
    {1252, kReplacement, "\x81\x8D\x8F\x90\x9D", nullptr, 0, false},
    {1253, kReplacement, "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F", kCodePage1253,
     countOf(kCodePage1253), false},
    {1254, kReplacement, "\x81\x8D\x8E\x8F\x90\x9D\x9E", nullptr, 0, false},
    {1255, kReplacement, "\x81\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F", kCodePage1255,
     countOf(kCodePage1255), false},
    {1257, kReplacement, "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F", kCodePage1257,
     countOf(kCodePage1257), false},
    {1258, kReplacement, "\x81\x8A\x8D\x8E\x8F\x90\x9A\x9D\x9E", nullptr, 0, false},
    {20127, kReplacement, "", kCodePage20127, countOf(kCodePage20127), false},
    {21866, kReplacement, "", kCodePage21866, countOf(kCodePage21866), false},
    {28593, kReplacement, "", kCodePage28593, countOf(kCodePage28593), false},
    {28596, kReplacement, "", kCodePage28596, countOf(kCodePage28596), false},
    {28597, kReplacement, "", kCodePage28597, countOf(kCodePage28597), false},
    {28598, kReplacement, "", kCodePage28598, countOf(kCodePage28598), false},
};

}  // namespace

CodePageRules codePageRules(UINT codePage) {
    CodePageRules rules;
    if (codePage == CP_ACP) {
        return rules;
    }
    const Rule *rule = nullptr;
    for (const Rule &candidate : kRules) {
        if (candidate.codePage == codePage) {
            rule = &candidate;
            break;
        }
    }
    if (rule == nullptr) {
        return rules;
    }
    rules.defaultCharacter = rule->defaultCharacter;
    rules.leadByteTakesNextByte = rule->leadByteTakesNextByte;
    for (const char *hole = rule->c1Holes; *hole != '\0'; ++hole) {
        const uint8_t byte = static_cast<uint8_t>(*hole);
        rules.byteCharacter[byte] = static_cast<wchar_t>(byte);
    }
    for (size_t i = 0; i < rule->runCount; ++i) {
        const ByteRun &run = rule->runs[i];
        for (unsigned byte = run.first; byte <= run.last; ++byte) {
            rules.byteCharacter[byte] = static_cast<wchar_t>(run.character + (byte - run.first));
        }
    }
    return rules;
}

}  // namespace tavrel::charset
