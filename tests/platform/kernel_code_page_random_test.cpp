// MultiByteToWideChar against a plain iconv loop, on random text, for every code page the
// stand-in accepts and for stateful and multi-byte sets reached through CP_ACP. Each case takes
// valid text of the set, often damaged (bytes flipped, inserted or cut off), and checks the size
// probe and buffers of exactly that size, one character short and roomier, with an explicit
// length and with -1. The numbered code pages that the stand-in refuses fail with 87 on any
// text.
//
// Reproduce: TAVREL_CODE_PAGE_SEED=<seed> (default fixed) and TAVREL_CODE_PAGE_CASE=<n> to run
// one case; TAVREL_CODE_PAGE_SECONDS=<s> changes the time bound (default 1.5).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "random/seeded_cases.h"
#include "tavrel/platform.h"

namespace {

struct Target {
    UINT codePage;
    const char *charset;  // the iconv name; for CP_ACP also the part after the locale's dot
};

// The numbered code pages, those the stand-in refuses among them, then CP_ACP naming sets with
// shift states, escape sequences, EBCDIC shifts, composed and multi-character sequences, and
// the multi-byte sets of the refused code pages.
const Target kTargets[] = {
    {437, "CP437"},
    {850, "CP850"},
    {852, "CP852"},
    {866, "CP866"},
    {874, "CP874"},
    {932, "CP932"},
    {936, "GBK"},
    {949, "CP949"},
    {950, "BIG5"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {20127, "ASCII"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"},
    {51932, "EUC-JP"},
    {51936, "EUC-CN"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {CP_UTF8, "UTF-8"},
    {CP_ACP, "UTF-8"},
    {CP_ACP, "SJIS"},
    {CP_ACP, "UTF-7"},
    {CP_ACP, "ISO-2022-KR"},
    {CP_ACP, "ISO-2022-CN"},
    {CP_ACP, "ISO-2022-CN-EXT"},
    {CP_ACP, "ISO-2022-JP-2"},
    {CP_ACP, "ISO-2022-JP-3"},
    {CP_ACP, "IBM930"},
    {CP_ACP, "IBM933"},
    {CP_ACP, "IBM037"},
    {CP_ACP, "BIG5-HKSCS"},
    {CP_ACP, "EUC-TW"},
    {CP_ACP, "TSCII"},
    {CP_ACP, "TCVN"},
    {CP_ACP, "CP1255"},
    {CP_ACP, "CP1258"},
    {CP_ACP, "UTF-16LE"},
    {CP_ACP, "GBK"},
    {CP_ACP, "CP949"},
    {CP_ACP, "BIG5"},
    {CP_ACP, "EUC-JP"},
    {CP_ACP, "ISO-2022-JP"},
    {CP_ACP, "EUC-CN"},
    {CP_ACP, "EUC-KR"},
    {CP_ACP, "GB18030"},
};

// The numbered code pages whose tables the stand-in does not give as the platform does.
bool refused(UINT codePage) {
    for (UINT number : {936u, 949u, 950u, 20932u, 50220u, 51932u, 51936u, 51949u, 54936u}) {
        if (codePage == number) {
            return true;
        }
    }
    return false;
}

constexpr wchar_t kReplacement = 0xFFFD;

// The characters as UTF-32 in the machine's order: iconv's "WCHAR_T" would pass on what UTF-32
// cannot hold (a lone surrogate from UTF-7), which the stand-in replaces.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char *kWideCharset = "UTF-32BE";
#else
constexpr const char *kWideCharset = "UTF-32LE";
#endif

using tavrel::test::caseSeed;
using tavrel::test::environmentNumber;

// What the platform's tables give where glibc's differ, for numbered code pages only (CP_ACP is
// glibc's set as it is): code page 932's default character is U+30FB, its table has characters
// for the single bytes 0x80, 0xA0 and 0xFD..0xFF, and its lead bytes take the byte after them
// (unless zero) into the one character of an invalid pair; the holes that glibc leaves in
// 0x80..0x9F of the 874 and 125x tables are, in the platform's, the C1 controls of the same
// value; some bytes have characters of the platform's own, also where glibc defines them
// (kPlatformBytes). Everything else that iconv rejects is U+FFFD.
// Bytes `first`..`last` of `codePage` are the characters `character`, `character` + 1, ...
struct PlatformBytes {
    UINT codePage;
    unsigned char first;
    unsigned char last;
    wchar_t character;
};

const PlatformBytes kPlatformBytes[] = {
    {874, 0xDB, 0xDE, 0xF8C1},   {874, 0xFC, 0xFF, 0xF8C5},   {1253, 0xAA, 0xAA, 0xF8F9},
    {1253, 0xD2, 0xD2, 0xF8FA},  {1253, 0xFF, 0xFF, 0xF8FB},  {1255, 0xCA, 0xCA, 0x05BA},
    {1255, 0xD9, 0xDF, 0xF88D},  {1255, 0xFB, 0xFC, 0xF894},  {1255, 0xFF, 0xFF, 0xF896},
    {1257, 0xA1, 0xA1, 0xF8FC},  {1257, 0xA5, 0xA5, 0xF8FD},  {20127, 0x80, 0xFF, 0x0000},
    {21866, 0xAE, 0xAE, 0x045E}, {21866, 0xBE, 0xBE, 0x040E}, {28593, 0xA5, 0xA5, 0xF7F5},
    {28593, 0xAE, 0xAE, 0xF7F6}, {28593, 0xBE, 0xBE, 0xF7F7}, {28593, 0xC3, 0xC3, 0xF7F8},
    {28593, 0xD0, 0xD0, 0xF7F9}, {28593, 0xE3, 0xE3, 0xF7FA}, {28593, 0xF0, 0xF0, 0xF7FB},
    {28596, 0xA1, 0xA3, 0xF7C8}, {28596, 0xA5, 0xAB, 0xF7CB}, {28596, 0xAE, 0xBA, 0xF7D2},
    {28596, 0xBC, 0xBE, 0xF7DF}, {28596, 0xC0, 0xC0, 0xF7E2}, {28596, 0xDB, 0xDF, 0xF7E3},
    {28596, 0xF3, 0xFF, 0xF7E8}, {28597, 0xA1, 0xA1, 0x02BD}, {28597, 0xA2, 0xA2, 0x02BC},
    {28597, 0xA4, 0xA5, 0xF7C2}, {28597, 0xAA, 0xAA, 0xF7C4}, {28597, 0xAE, 0xAE, 0xF7C5},
    {28597, 0xD2, 0xD2, 0xF7C6}, {28597, 0xFF, 0xFF, 0xF7C7}, {28598, 0xA1, 0xA1, 0xF79C},
    {28598, 0xAF, 0xAF, 0x203E}, {28598, 0xBF, 0xDE, 0xF79D}, {28598, 0xFB, 0xFF, 0xF7BD},
};

struct PlatformCharacters {
    UINT codePage;
    wchar_t defaultCharacter() const { return codePage == 932 ? 0x30FB : kReplacement; }
    bool leadByteTakesNextByte() const { return codePage == 932; }
    // True, with the character, when the platform's table has one of its own for `byte`.
    bool ownCharacter(unsigned char byte, wchar_t *character) const {
        for (const PlatformBytes &run : kPlatformBytes) {
            if (run.codePage == codePage && byte >= run.first && byte <= run.last) {
                *character = static_cast<wchar_t>(run.character + (byte - run.first));
                return true;
            }
        }
        return false;
    }
    wchar_t forRejectedByte(unsigned char byte) const {
        wchar_t own;
        if (ownCharacter(byte, &own)) {
            return own;
        }
        if (codePage == 932) {
            switch (byte) {
                case 0x80:
                    return 0x0080;
                case 0xA0:
                    return 0xF8F0;
                case 0xFD:
                case 0xFE:
                case 0xFF:
                    return static_cast<wchar_t>(0xF8F1 + (byte - 0xFD));
                default:
                    break;
            }
        }
        if ((codePage == 874 || (codePage >= 1250 && codePage <= 1258)) && byte >= 0x80 &&
            byte <= 0x9F) {
            return byte;
        }
        return defaultCharacter();
    }
};

// Sets whose only state is a character held back to see whether a combining mark follows: what
// they hold comes before whatever stands for a byte they reject.
bool holdsCharactersBack(const char *charset) {
    for (const char *name : {"CP1255", "CP1258", "TCVN"}) {
        if (std::string(charset) == name) {
            return true;
        }
    }
    return false;
}

enum class Alone { Character, Rejected, Incomplete, Other };

// How iconv decodes the byte `value` alone, from the initial state and flushed after it.
Alone decodeAlone(iconv_t descriptor, unsigned char value, wchar_t *character) {
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(value);
    char *in = &byte;
    size_t inLeft = 1;
    wchar_t out[4];
    char *outPointer = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof out;
    if (iconv(descriptor, &in, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1)) {
        return errno == EILSEQ   ? Alone::Rejected
               : errno == EINVAL ? Alone::Incomplete
                                 : Alone::Other;
    }
    iconv(descriptor, nullptr, nullptr, &outPointer, &outLeft);
    if (outLeft != sizeof out - sizeof(wchar_t)) {
        return Alone::Other;
    }
    *character = out[0];
    return Alone::Character;
}

// For a numbered code page of a single-byte set, the table of what each byte is, whatever
// follows it (no composition): the platform's own character where it has one, else glibc's
// for the byte alone; empty for any other set.
std::wstring byteTable(const Target &target) {
    if (target.codePage == CP_ACP || target.codePage == CP_UTF8) {
        return std::wstring();
    }
    const PlatformCharacters platform{target.codePage};
    iconv_t descriptor = iconv_open(kWideCharset, target.charset);
    std::wstring table(256, kReplacement);
    for (unsigned value = 0; value < 256 && !table.empty(); ++value) {
        const unsigned char byte = static_cast<unsigned char>(value);
        wchar_t character = 0;
        switch (decodeAlone(descriptor, byte, &character)) {
            case Alone::Character:
                table[value] = character;
                break;
            case Alone::Rejected:
                table[value] = platform.forRejectedByte(byte);
                break;
            default:
                table.clear();  // a multi-byte or stateful set
                continue;
        }
        platform.ownCharacter(byte, &table[value]);
    }
    iconv_close(descriptor);
    return table;
}

// The contract in its plainest form. A numbered single-byte code page: each byte through its
// table. Any other: one iconv descriptor over the whole input; a byte iconv rejects stands for
// the platform's character for it (U+FFFD unless PlatformCharacters says otherwise) and is
// skipped, with the byte after it where a lead byte takes it along; a sequence cut short by the
// end is one default character; then whatever the descriptor still holds.
std::wstring reference(const Target &target, const std::string &bytes) {
    const char *charset = target.charset;
    const std::wstring table = byteTable(target);
    if (!table.empty()) {
        std::wstring wide;
        for (char byte : bytes) {
            wide.push_back(table[static_cast<unsigned char>(byte)]);
        }
        return wide;
    }
    const PlatformCharacters platform{target.codePage};
    iconv_t descriptor = iconv_open(kWideCharset, charset);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv does not know " << charset;
        return std::wstring();
    }
    std::wstring wide;
    // Room for all the characters at once: glibc's TSCII, out of room in the middle of the
    // characters of one byte, gives a wrong one when called again.
    std::vector<wchar_t> window(bytes.size() * 8 + 64);
    const size_t windowBytes = window.size() * sizeof(wchar_t);
    size_t position = 0;
    auto run = [&](bool flush) {
        char *in = const_cast<char *>(bytes.data() + position);
        size_t inLeft = bytes.size() - position;
        char *out = reinterpret_cast<char *>(window.data());
        size_t outLeft = windowBytes;
        const size_t result = flush ? iconv(descriptor, nullptr, nullptr, &out, &outLeft)
                                    : iconv(descriptor, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        wide.append(window.data(), (windowBytes - outLeft) / sizeof(wchar_t));
        if (!flush) {
            position = bytes.size() - inLeft;
        }
        return result == static_cast<size_t>(-1) ? error : 0;
    };
    // A lead byte: iconv wants more after it when it stands alone.
    iconv_t alone = iconv_open(kWideCharset, charset);
    auto isLeadByte = [&](unsigned char value) {
        wchar_t character;
        return decodeAlone(alone, value, &character) == Alone::Incomplete;
    };
    while (position < bytes.size()) {
        const int error = run(false);
        if (error == EILSEQ) {
            if (holdsCharactersBack(charset)) {
                while (run(true) == E2BIG) {
                }
            }
            const unsigned char byte = static_cast<unsigned char>(bytes[position]);
            wide.push_back(platform.forRejectedByte(byte));
            const bool takesNext = platform.leadByteTakesNextByte() && isLeadByte(byte) &&
                                   position + 1 < bytes.size() && bytes[position + 1] != '\0';
            position += takesNext ? 2 : 1;
        } else if (error == EINVAL) {
            wide.push_back(platform.defaultCharacter());
            position = bytes.size();
        }
    }
    while (run(true) == E2BIG) {
    }
    iconv_close(alone);
    iconv_close(descriptor);
    return wide;
}

// The stand-in decodes UTF-8 itself and replaces each maximal ill-formed subpart with one
// U+FFFD, where iconv gives one per rejected byte: compare with runs of U+FFFD as one.
std::wstring collapseReplacements(const std::wstring &wide) {
    std::wstring collapsed;
    for (wchar_t c : wide) {
        if (c != kReplacement || collapsed.empty() || collapsed.back() != kReplacement) {
            collapsed.push_back(c);
        }
    }
    return collapsed;
}

// Valid text of the set: random characters, each encoded by iconv where the set has it, then
// the shift back to the initial state.
std::string encodeRandomText(const char *charset, std::mt19937_64 &random) {
    iconv_t descriptor = iconv_open(charset, kWideCharset);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) {
        return std::string();
    }
    static const wchar_t kBlockStarts[] = {0x00A0, 0x0391, 0x0410, 0x05D0, 0x0627, 0x0E01, 0x1EA0,
                                           0x3041, 0x30A1, 0x4E00, 0xAC00, 0xFF61, 0x20AC, 0x0300};
    const size_t characters = random() % 8 == 0 ? 200 + random() % 1200 : random() % 24;
    std::string bytes;
    char buffer[64];
    for (size_t i = 0; i < characters; ++i) {
        wchar_t character;
        const unsigned pick = random() % 10;
        if (pick < 4) {
            // ASCII, sometimes a long run for the fast path
            const size_t run = random() % 4 == 0 ? 16 + random() % 80 : 1;
            for (size_t r = 0; r + 1 < run; ++r) {
                bytes.push_back(static_cast<char>(0x20 + random() % 0x5F));
            }
            character = static_cast<wchar_t>(0x20 + random() % 0x5F);
        } else if (pick < 9) {
            character = kBlockStarts[random() % (sizeof kBlockStarts / sizeof *kBlockStarts)] +
                        static_cast<wchar_t>(random() % 64);
        } else {
            character = static_cast<wchar_t>(0x1F600 + random() % 16);
        }
        char *in = reinterpret_cast<char *>(&character);
        size_t inLeft = sizeof character;
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(descriptor, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
            bytes.append(buffer, sizeof buffer - outLeft);
        }
    }
    char *out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(descriptor, nullptr, nullptr, &out, &outLeft);
    bytes.append(buffer, sizeof buffer - outLeft);
    iconv_close(descriptor);
    return bytes;
}

// Flips, inserts or cuts off bytes, or leaves the text as it is.
void damage(std::string &bytes, std::mt19937_64 &random) {
    const unsigned kind = random() % 8;
    if (kind < 2 || bytes.empty()) {
        return;
    }
    const size_t at = random() % bytes.size();
    switch (kind) {
        case 2:
        case 3:
            for (unsigned i = 0; i < 1 + random() % 3; ++i) {
                bytes[random() % bytes.size()] = static_cast<char>(random());
            }
            break;
        case 4:
            bytes.insert(at, 1, static_cast<char>(random()));
            break;
        case 5:
            bytes.insert(at, 1, random() % 2 ? '\x1B' : '+');  // a shift that leads nowhere
            break;
        case 6:
            bytes.resize(at);
            break;
        default:
            bytes.insert(at, 1, '\0');
            break;
    }
}

std::string hex(const std::string &bytes) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < bytes.size() && i < 96; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return bytes.size() > 96 ? text + "..." : text;
}

// Runs one case; returns what went wrong, or an empty string.
std::string runCase(uint64_t runSeed, uint64_t index, tavrel::test::ScopedEnvironment &env) {
    const Target &target = kTargets[index % (sizeof kTargets / sizeof *kTargets)];
    std::mt19937_64 random(caseSeed(runSeed, index));
    if (target.codePage == CP_ACP) {
        env.set("LC_ALL", std::string("xx_XX.") + target.charset);
    }
    std::string bytes = encodeRandomText(target.charset, random);
    damage(bytes, random);
    const bool minusOne = random() % 4 == 0;
    std::string source = bytes;
    if (minusOne) {
        source = bytes.substr(0, bytes.find('\0'));
        bytes = source + '\0';  // what -1 converts: up to and including the terminator
        source.push_back('\0');
    }
    const int length = minusOne ? -1 : static_cast<int>(source.size());

    std::string where = "TAVREL_CODE_PAGE_SEED=" + std::to_string(runSeed) +
                        " TAVREL_CODE_PAGE_CASE=" + std::to_string(index) + " (code page " +
                        std::to_string(target.codePage) + " " + target.charset + ", length " +
                        std::to_string(length) + ", bytes " + hex(bytes) + "): ";
    if (refused(target.codePage)) {
        const char *text = bytes.empty() ? "a" : source.data();
        const int textLength = bytes.empty() ? 1 : length;
        wchar_t wide[8];
        for (int capacity : {0, 8}) {
            SetLastError(0);
            const int result = MultiByteToWideChar(target.codePage, 0, text, textLength,
                                                   capacity == 0 ? nullptr : wide, capacity);
            if (result != 0 || GetLastError() != ERROR_INVALID_PARAMETER) {
                return where + "a refused code page returned " + std::to_string(result) +
                       " with error " + std::to_string(GetLastError()) + " instead of 0 with 87";
            }
        }
        return std::string();
    }
    if (bytes.empty()) {
        SetLastError(0);
        const int result = MultiByteToWideChar(target.codePage, 0, "", 0, nullptr, 0);
        return result == 0 && GetLastError() == ERROR_INVALID_PARAMETER
                   ? std::string()
                   : where + "an empty source did not fail with 87";
    }
    const bool ownDecoder = std::string(target.charset) == "UTF-8";
    auto comparable = [&](const std::wstring &wide) {
        return ownDecoder ? collapseReplacements(wide) : wide;
    };
    const std::wstring expected = reference(target, bytes);

    SetLastError(0);
    const int probe = MultiByteToWideChar(target.codePage, 0, source.data(), length, nullptr, 0);
    if (probe == 0 && GetLastError() != 0) {
        return where + "the probe failed with " + std::to_string(GetLastError());
    }
    if (!ownDecoder && static_cast<size_t>(probe) != expected.size()) {
        return where + "the probe says " + std::to_string(probe) + ", iconv gives " +
               std::to_string(expected.size());
    }
    // Exactly the probed size, then one short, then roomier; '#' marks what must stay unwritten.
    const int capacities[] = {probe, probe - 1, probe + 1 + static_cast<int>(random() % 16)};
    for (int capacity : capacities) {
        if (capacity <= 0) {
            continue;  // a capacity of 0 is the probe itself
        }
        std::wstring wide(static_cast<size_t>(capacity) + 8, L'#');
        SetLastError(0);
        const int written =
            MultiByteToWideChar(target.codePage, 0, source.data(), length, wide.data(), capacity);
        const std::string label = "capacity " + std::to_string(capacity) + ": ";
        if (wide.find_first_not_of(L'#', static_cast<size_t>(capacity)) != std::wstring::npos) {
            return where + label + "wrote past the capacity";
        }
        if (capacity < probe) {
            if (written != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                return where + label + "returned " + std::to_string(written) + " with error " +
                       std::to_string(GetLastError()) + " instead of 0 with 122";
            }
            continue;
        }
        if (written != probe) {
            return where + label + "returned " + std::to_string(written) + " with error " +
                   std::to_string(GetLastError()) + ", the probe said " + std::to_string(probe);
        }
        if (comparable(wide.substr(0, static_cast<size_t>(written))) != comparable(expected)) {
            return where + label + "the characters differ from iconv's";
        }
    }
    return std::string();
}

TEST(CodePageRandom, MatchesAPlainIconvLoop) {
    tavrel::test::ScopedEnvironment environment;
    environment.unset("LC_CTYPE").unset("LANG").unset("LC_ALL");
    const uint64_t runSeed = environmentNumber("TAVREL_CODE_PAGE_SEED", 20241222);
    const char *single = std::getenv("TAVREL_CODE_PAGE_CASE");
    const char *secondsText = std::getenv("TAVREL_CODE_PAGE_SECONDS");
    const double seconds = secondsText != nullptr ? std::atof(secondsText) : 1.5;
    constexpr uint64_t kMaxCases = 200000;
    constexpr size_t kMaxFindings = 10;

    std::vector<std::string> findings;
    uint64_t cases = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    if (single != nullptr && *single != '\0') {
        std::string finding = runCase(runSeed, std::strtoull(single, nullptr, 0), environment);
        if (!finding.empty()) {
            findings.push_back(finding);
        }
        cases = 1;
    } else {
        for (; cases < kMaxCases && findings.size() < kMaxFindings &&
               std::chrono::steady_clock::now() < deadline;
             ++cases) {
            std::string finding = runCase(runSeed, cases, environment);
            if (!finding.empty()) {
                findings.push_back(finding);
            }
        }
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("code pages against iconv: seed %llu, %llu cases over %zu sets, %.2f s\n",
                static_cast<unsigned long long>(runSeed), static_cast<unsigned long long>(cases),
                sizeof kTargets / sizeof *kTargets, elapsed);
    for (const std::string &finding : findings) {
        ADD_FAILURE() << finding;
    }
    // Every set took part, even on a slow machine.
    EXPECT_TRUE(single != nullptr || cases >= sizeof kTargets / sizeof *kTargets);
}

}  // namespace
