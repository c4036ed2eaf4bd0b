// The whole table of each numbered code page that the stand-in accepts: every byte alone, every
// byte pair, and seeded random texts, converted with MultiByteToWideChar. The bytes print as
// their characters; the pairs and texts, too many to print, as a fingerprint and a count, so any
// byte or pair that the two sides convert differently shows as a difference.
#include <cstdint>
#include <random>
#include <string>

#include "sequences.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

const std::string kSequence = "code-page-table";

const UINT kCodePages[] = {437,   850,   852,   866,   874,   932,   1250,  1251,  1252,  1253,
                           1254,  1255,  1256,  1257,  1258,  20127, 20866, 21866, 28591, 28592,
                           28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605};

constexpr int kRandomTexts = 4096;
constexpr uint32_t kRandomSeed = 20241222;

// The characters of `count` bytes as hexadecimal code units joined by "+", or the error. Every
// character of these code pages is in the Basic Multilingual Plane, so the units are the same
// whatever the width of WCHAR.
std::string characters(UINT codePage, const char *bytes, int count) {
    WCHAR wide[64];
    SetLastError(0);
    const int written = MultiByteToWideChar(codePage, 0, bytes, count, wide, 64);
    if (written <= 0) {
        return format("error=%lu", static_cast<unsigned long>(GetLastError()));
    }
    std::string text;
    for (int i = 0; i < written; ++i) {
        text += format(i == 0 ? "%X" : "+%X", static_cast<unsigned>(wide[i]) & 0xFFFFu);
    }
    return text;
}

void sweep(UINT codePage) {
    std::string single[256];
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char input = static_cast<char>(byte);
        single[byte] = characters(codePage, &input, 1);
    }
    for (unsigned first = 0; first < 256; first += 64) {
        std::string text;
        for (unsigned byte = first; byte < first + 64; ++byte) {
            text += (byte == first ? "" : " ") + single[byte];
        }
        printLine(kSequence,
                  format("cp%u bytes %02X-%02X: %s", codePage, first, first + 63, text.c_str()));
    }

    std::string pairs;
    unsigned notOneByOne = 0;
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const char input[2] = {static_cast<char>(first), static_cast<char>(second)};
            const std::string text = characters(codePage, input, 2);
            notOneByOne += text != single[first] + "+" + single[second] ? 1 : 0;
            pairs += text + " ";
        }
    }
    printLine(kSequence,
              format("cp%u byte pairs: 65536 converted, %u other than their bytes one by one, "
                     "fnv1a=%s",
                     codePage, notOneByOne, fingerprint(pairs).c_str()));

    // Raw bytes, 1 to 16 of them: lead bytes before anything, zero bytes, cuts at the end.
    std::mt19937 random(kRandomSeed);
    std::string texts;
    for (int i = 0; i < kRandomTexts; ++i) {
        char input[16];
        const int count = 1 + static_cast<int>(random() % 16);
        for (int k = 0; k < count; ++k) {
            input[k] = static_cast<char>(random() & 0xFF);
        }
        texts += characters(codePage, input, count) + " ";
    }
    printLine(kSequence, format("cp%u random texts: %d converted, fnv1a=%s", codePage, kRandomTexts,
                                fingerprint(texts).c_str()));
}

}  // namespace

void runCodePageTables() {
    for (UINT codePage : kCodePages) {
        sweep(codePage);
    }
}

}  // namespace tavrel::transcript
