/*
 * Looks a code page up in a fixed table and builds from its row a 256-entry map from a rejected
 * byte to the character that replaces it. The map is first filled with the row's default
 * character, or U+FFFD without a row, and the row's exceptions then overwrite single entries, so
 * the fill has to come first.
 */
#include "kernel/code_page_rules.h"

#include <cstddef>
#include <cstdint>

namespace tavrel::kernel {

namespace {

struct ByteCharacter {
    uint8_t byte;
    wchar_t character;
};

struct Rule {
    UINT codePage;
    wchar_t defaultCharacter;
    // Bytes 0x80..0x9F that the platform's table maps to the C1 control of the same value: the
    // holes of the Windows 125x tables.
    const char *c1Holes;
    const ByteCharacter *bytes;
    size_t byteCount;
};

// Code page 932: KATAKANA MIDDLE DOT for invalid input; the single bytes that no Shift_JIS
// character uses.
constexpr ByteCharacter kCodePage932Bytes[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

constexpr wchar_t kReplacement = 0xFFFD;

constexpr Rule kRules[] = {
    {932, 0x30FB, "", kCodePage932Bytes, sizeof kCodePage932Bytes / sizeof *kCodePage932Bytes},
    {1250, kReplacement, "\x81\x83\x88\x90\x98", nullptr, 0},
    {1251, kReplacement, "\x98", nullptr, 0},
    {1252, kReplacement, "\x81\x8D\x8F\x90\x9D", nullptr, 0},
    {1253, kReplacement, "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F", nullptr, 0},
    {1254, kReplacement, "\x81\x8D\x8E\x8F\x90\x9D\x9E", nullptr, 0},
    {1255, kReplacement, "\x81\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F", nullptr, 0},
    {1257, kReplacement, "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F", nullptr, 0},
    {1258, kReplacement, "\x81\x8A\x8D\x8E\x8F\x90\x9A\x9D\x9E", nullptr, 0},
};

}  // namespace

CodePageRules codePageRules(UINT codePage) {
    CodePageRules rules;
    const Rule *rule = nullptr;
    if (codePage != CP_ACP) {
        for (const Rule &candidate : kRules) {
            if (candidate.codePage == codePage) {
                rule = &candidate;
                break;
            }
        }
    }
    rules.defaultCharacter = rule != nullptr ? rule->defaultCharacter : kReplacement;
    rules.rejectedByte.fill(rules.defaultCharacter);
    if (rule == nullptr) {
        return rules;
    }
    // The holes form a zero-terminated string, so byte 0x00 cannot be listed. The cast matters
    // where char is signed: 0x81 reads there as -127, and uint8_t turns it into index 129, whose
    // entry becomes U+0081.
    for (const char *hole = rule->c1Holes; *hole != '\0'; ++hole) {
        const uint8_t byte = static_cast<uint8_t>(*hole);
        rules.rejectedByte[byte] = static_cast<wchar_t>(byte);
    }
    // Rows without such bytes have a null pointer and a count of 0, so the pointer is never read.
    // For 932, entry 0xA0 changes from U+30FB to U+F8F0.
    for (size_t i = 0; i < rule->byteCount; ++i) {
        rules.rejectedByte[rule->bytes[i].byte] = rule->bytes[i].character;
    }
    return rules;
}

}  // namespace tavrel::kernel
