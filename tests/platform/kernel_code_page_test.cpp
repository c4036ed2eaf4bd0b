// MultiByteToWideChar: the code pages, the ANSI code page taken from the environment, invalid
// input, the size probe and the fast path for plain text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "process/scoped_environment.h"
#include "standin/table_test.h"
#include "tavrel/platform.h"

namespace tavrel::test {
namespace {

using namespace std::string_literals;

// The locale variables of one case; nullopt leaves a variable unset.
struct Locale {
    std::optional<std::string> lcAll;
    std::optional<std::string> lcCtype;
    std::optional<std::string> lang;
};

const Locale kUtf8{std::nullopt, std::nullopt, "en_US.UTF-8"};
const Locale kShiftJis{std::nullopt, std::nullopt, "ja_JP.SJIS"};
const Locale kGbk{std::nullopt, std::nullopt, "zh_CN.GBK"};
const Locale kWindowsLatin{std::nullopt, std::nullopt, "de_DE.CP1252"};
const Locale kIso2022Jp{std::nullopt, std::nullopt, "ja_JP.ISO-2022-JP"};

// LC_ALL, LC_CTYPE and LANG as a case wants them, put back after the test.
class LocaleEnvironment : public ::testing::Test {
  protected:
    void use(const Locale &locale) {
        environment_.apply(
            {{"LC_ALL", locale.lcAll}, {"LC_CTYPE", locale.lcCtype}, {"LANG", locale.lang}});
    }

  private:
    tavrel::test::ScopedEnvironment environment_;
};

// Probes for the size, converts into a buffer of exactly that size, and checks that both agree.
std::wstring convert(UINT codePage, const std::string &bytes) {
    const int needed = MultiByteToWideChar(codePage, MB_PRECOMPOSED, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, 0);
    EXPECT_GT(needed, 0) << "error " << GetLastError();
    std::wstring wide(static_cast<size_t>(needed > 0 ? needed : 0) + 1, L'#');
    const int written = MultiByteToWideChar(codePage, MB_PRECOMPOSED, bytes.data(),
                                            static_cast<int>(bytes.size()), wide.data(), needed);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(wide.back(), L'#') << "wrote past the capacity it was given";
    wide.resize(static_cast<size_t>(written > 0 ? written : 0));
    return wide;
}

struct ConversionCase {
    const char *name;
    Locale locale;
    UINT codePage;
    std::string bytes;
    std::wstring expected;
};

std::string operator""_b(const char *text, size_t length) {
    return std::string(text, length);
}

const ConversionCase kConversions[] = {
    {"Ascii", kUtf8, CP_ACP, "<html>Hi!</html>\r\n", L"<html>Hi!</html>\r\n"},
    {"Utf8Multibyte", kUtf8, CP_ACP, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80",
     L"h\u00E9llo \u20AC \U0001F600"},
    {"Utf8Invalid", kUtf8, CP_ACP,
     "a\xFF"
     "b\x80\xC3",
     L"a\uFFFDb\uFFFD\uFFFD"},
    {"Utf8OverlongAndSurrogate", kUtf8, CP_ACP, "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80",
     L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"Utf8TruncatedKeepsNextCharacter", kUtf8, CP_ACP,
     "\xE2\x82"
     "a\xF0\x9F\x98",
     L"\uFFFDa\uFFFD"},
    {"EmbeddedZeroIsConverted", kUtf8, CP_ACP, "a\0b"_b, L"a\0b"s},
    // Shift_JIS: two bytes per kana, trail bytes that look like '@' and '\\'; a lone 0x5C is
    // the yen sign in this set.
    {"ShiftJis", kShiftJis, CP_ACP,
     "\x82\xA0\x82\xA2"
     "abc\x83\x40\x83\x5C"
     "d\x5C",
     L"\u3042\u3044abc\u30A1\u30BDd\u00A5"},
    {"ShiftJisInvalidAndTruncated", kShiftJis, CP_ACP,
     "a\xFF"
     "b\x82",
     L"a\uFFFDb\uFFFD"},
    {"Gbk", kGbk, CP_ACP, "\xC4\xE3\xBA\xC3, \x81\x40!", L"\u4F60\u597D, \u4E02!"},
    {"WindowsLatin", kWindowsLatin, CP_ACP, "\x80 caf\xE9", L"\u20AC caf\u00E9"},
    {"LcAllOverridesLang",
     {"de_DE.CP1252", std::nullopt, "en_US.UTF-8"},
     CP_ACP,
     "\x80",
     L"\u20AC"},
    {"LcCtypeOverridesLang",
     {std::nullopt, "ru_RU.KOI8-R", "en_US.UTF-8"},
     CP_ACP,
     "\xC1",
     L"\u0430"},
    {"EmptyLcAllIsSkipped", {"", std::nullopt, "de_DE.CP1252"}, CP_ACP, "\xE9", L"\u00E9"},
    {"ModifierIsNotPartOfCharset",
     {std::nullopt, std::nullopt, "de_DE.ISO-8859-15@euro"},
     CP_ACP,
     "\xA4",
     L"\u20AC"},
    {"NoLocaleMeansUtf8", {}, CP_ACP, "\xC3\xA9", L"\u00E9"},
    {"LocaleWithoutCharsetMeansUtf8",
     {std::nullopt, std::nullopt, "C"},
     CP_ACP,
     "\xC3\xA9",
     L"\u00E9"},
    {"ExplicitUtf8IgnoresLocale", kWindowsLatin, CP_UTF8, "\xC3\xA9", L"\u00E9"},
    {"CodePage1252", kUtf8, 1252, "\x80\xE9", L"\u20AC\u00E9"},
    // The holes of the Windows 125x tables are the C1 controls of the same value, where
    // glibc's tables leave them undefined.
    {"CodePage1250Holes", kUtf8, 1250, "\x80\x81\x83\x88\x90\x98\x9F",
     L"\u20AC\u0081\u0083\u0088\u0090\u0098\u017A"},
    {"CodePage1251Holes", kUtf8, 1251, "\x97\x98\x99", L"\u2014\u0098\u2122"},
    {"CodePage1252Holes", kUtf8, 1252, "\x81\x8D\x8F\x90\x9D\x9E",
     L"\u0081\u008D\u008F\u0090\u009D\u017E"},
    {"CodePage1253Holes", kUtf8, 1253,
     "\x81\x88\x8A\x8C\x8D\x8E\x8F\x90\x98\x9A\x9C\x9D\x9E\x9F\xE1",
     L"\u0081\u0088\u008A\u008C\u008D\u008E\u008F\u0090\u0098\u009A\u009C\u009D\u009E\u009F"
     L"\u03B1"},
    {"CodePage1254Holes", kUtf8, 1254, "\x81\x8D\x8E\x8F\x90\x9D\x9E\xF0",
     L"\u0081\u008D\u008E\u008F\u0090\u009D\u009E\u011F"},
    {"CodePage1257Holes", kUtf8, 1257, "\x81\x83\x88\x8A\x8C\x90\x98\x9A\x9C\x9F\x8D",
     L"\u0081\u0083\u0088\u008A\u008C\u0090\u0098\u009A\u009C\u009F\u00A8"},
    // A letter of 1255 or 1258 that a combining mark could follow comes out before the hole
    // after it.
    {"CodePage1255Holes", kUtf8, 1255, "\xE0\x81\x8A\x8C\x8D\x8E\x8F\x90\x9A\x9C\x9D\x9E\x9F\xE1",
     L"\u05D0\u0081\u008A\u008C\u008D\u008E\u008F\u0090\u009A\u009C\u009D\u009E\u009F"
     L"\u05D1"},
    {"CodePage1258Holes", kUtf8, 1258,
     "a\x81\x8A\x8D\x8E\x8F\x90\x9A\x9D\x9E"
     "b",
     L"a\u0081\u008A\u008D\u008E\u008F\u0090\u009A\u009D\u009Eb"},
    {"CodePage932", kUtf8, 932, "\x82\xA0\x5C", L"\u3042\\"},
    // 932's default character is KATAKANA MIDDLE DOT; its table gives the single bytes that no
    // Shift_JIS character uses characters of their own.
    {"CodePage932CutShort", kUtf8, 932, "a\x82", L"a\u30FB"},
    {"CodePage932UnusedSingleBytes", kUtf8, 932,
     "\x80\xA0\xFD\xFE\xFF"
     "a\x82\xA0",
     L"\u0080\uF8F0\uF8F1\uF8F2\uF8F3a\u3042"},
    // The ANSI code page is glibc's set as it is, without the numbered code page's rules.
    {"AnsiCp932KeepsReplacement",
     {std::nullopt, std::nullopt, "ja_JP.CP932"},
     CP_ACP,
     "\x80\x82",
     L"\uFFFD\uFFFD"},
    {"CodePage28591", kUtf8, 28591, "\xE9\xFF", L"\u00E9\u00FF"},
    // Where the platform's tables and glibc's differ, the platform's characters: C1 controls and
    // private-use characters for what glibc leaves undefined (and in 1255 a Hebrew point), the
    // low seven bits in 20127, and another edition of the set in 21866, 28597 and 28598.
    {"CodePage874PlatformBytes", kUtf8, 874, "\x80\x81\x9F\xA1\xDB\xFF",
     L"\u20AC\u0081\u009F\u0E01\uF8C1\uF8C8"},
    {"CodePage1253PrivateUse", kUtf8, 1253, "\xAA\xD2\xFF\xE1", L"\uF8F9\uF8FA\uF8FB\u03B1"},
    {"CodePage1255PointAndPrivateUse", kUtf8, 1255, "\xCA\xD9\xFF", L"\u05BA\uF88D\uF896"},
    {"CodePage1257PrivateUse", kUtf8, 1257, "\xA1\xA5\xE0", L"\uF8FC\uF8FD\u0105"},
    {"CodePage20127KeepsSevenBits", kUtf8, 20127, "\x80\xC1\xFF", L"\0A\x7F"s},
    {"CodePage21866", kUtf8, 21866, "\xAE\xBE\xA4", L"\u045E\u040E\u0454"},
    {"CodePage28593PrivateUse", kUtf8, 28593, "\xA5\xF0\xA1", L"\uF7F5\uF7FB\u0126"},
    {"CodePage28596PrivateUse", kUtf8, 28596, "\xA1\xFF\xC1", L"\uF7C8\uF7F4\u0621"},
    {"CodePage28597", kUtf8, 28597, "\xA1\xA2\xA4\xE1", L"\u02BD\u02BC\uF7C2\u03B1"},
    {"CodePage28598", kUtf8, 28598, "\xAF\xFD\xE0", L"\u203E\uF7BF\u05D0"},
    // A numbered code page's table gives each byte its own character: the letter and the
    // combining mark or point after it stay two characters.
    {"CodePage1255KeepsPointsApart", kUtf8, 1255, "\xE0\xC7", L"\u05D0\u05B7"},
    {"CodePage1258KeepsMarksApart", kUtf8, 1258,
     "A\xEC"
     "e\xCC",
     L"A\u0301e\u0300"},
    // The ANSI code page composes them, as glibc does, and what it holds back for a further
    // mark comes out before the character for a byte it rejects.
    {"AnsiCp1258ComposesMarks",
     {std::nullopt, std::nullopt, "vi_VN.CP1258"},
     CP_ACP,
     "A\xEC\x81"
     "b",
     L"\u00C1\uFFFDb"},
    // In 932 a lead byte takes the byte after it into the default character, unless that byte
    // is zero.
    {"CodePage932LeadByteTakesNextByte", kUtf8, 932, "\x82\x20\x81\x0A\x82\0b"_b,
     L"\u30FB\u30FB\u30FB\0b"s},
    {"StatefulIso2022Jp", kIso2022Jp, CP_ACP,
     "\x1B$B$\"\x1B(B"
     "a",
     L"\u3042a"},
    // A double-byte character cut short, then the shift back, which yields no character: the
    // probed size of 1 suffices.
    {"StatefulCutShortBeforeShiftBack", kIso2022Jp, CP_ACP, "\x1B$B0\x1B(B", L"\uFFFD"},
};

class Conversion : public LocaleEnvironment,
                   public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversion, ProducesExactlyTheExpectedCharacters) {
    use(GetParam().locale);
    EXPECT_EQ(convert(GetParam().codePage, GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(kConversions),
                         [](const auto &info) { return std::string(info.param.name); });

using CodePageTest = LocaleEnvironment;

// A destination one character too small fails with ERROR_INSUFFICIENT_BUFFER, whichever decoder
// or the fast path runs out of room, and nothing is written beyond the room given.
TEST_F(CodePageTest, DestinationTooSmallFails) {
    std::vector<ConversionCase> cases(std::begin(kConversions), std::end(kConversions));
    cases.push_back({"LongAscii", kUtf8, CP_ACP, std::string(100, 'x'), std::wstring(100, L'x')});
    for (const ConversionCase &c : cases) {
        if (c.expected.size() < 2) {
            continue;
        }
        SCOPED_TRACE(c.name);
        use(c.locale);
        const size_t capacity = c.expected.size() - 1;
        std::wstring wide(capacity + 1, L'#');
        SetLastError(0);
        EXPECT_EQ(
            MultiByteToWideChar(c.codePage, 0, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                wide.data(), static_cast<int>(capacity)),
            0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(wide.back(), L'#');
    }
}

TEST_F(CodePageTest, MinusOneLengthIncludesTheTerminator) {
    use(kShiftJis);
    const char text[] = "a\x82\xA0";
    wchar_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 3);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8), 3);
    EXPECT_EQ(std::wstring(wide, 3), L"a\u3042"s + L'\0');
}

TEST_F(CodePageTest, BadArgumentsFailWithInvalidParameter) {
    use(kUtf8);
    wchar_t wide[4];
    char text[] = "abcd";
    struct BadCall {
        UINT codePage;
        DWORD flags;
        const char *source;
        int sourceBytes;
        wchar_t *destination;
        int destinationCharacters;
    };
    const BadCall calls[] = {
        {CP_ACP, 0, nullptr, 1, wide, 4},                            // no source
        {CP_ACP, 0, "a", 0, wide, 4},                                // nothing to convert
        {CP_ACP, 0, "a", -2, wide, 4},                               // negative length
        {CP_ACP, 0, "a", 1, wide, -1},                               // negative capacity
        {CP_ACP, 0, "a", 1, nullptr, 4},                             // capacity without a buffer
        {12345, 0, "a", 1, wide, 4},                                 // unknown code page
        {CP_ACP, 0, text, 4, reinterpret_cast<wchar_t *>(text), 1},  // overlapping buffers
    };
    for (const BadCall &call : calls) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(call.codePage, call.flags, call.source, call.sourceBytes,
                                      call.destination, call.destinationCharacters),
                  0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // Numbered code pages whose tables the stand-in does not give as the platform does are,
    // to it, code pages it does not have.
    for (UINT codePage : {936u, 949u, 950u, 20932u, 50220u, 51932u, 51936u, 51949u, 54936u}) {
        SCOPED_TRACE(codePage);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(codePage, 0, "a", 1, wide, 4), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(codePage, 0, "a", 1, nullptr, 0), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    use({std::nullopt, std::nullopt, "xx_XX.NO-SUCH-CHARSET"});
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Any flag but MB_PRECOMPOSED, alone or beside it: the stand-in implements no other.
TEST_F(CodePageTest, OtherFlagsFailWithInvalidFlags) {
    use(kUtf8);
    wchar_t wide[4];
    for (DWORD flags : {DWORD(0x2), DWORD(0x4), DWORD(0x8), DWORD(0x100), DWORD(0x80000000),
                        DWORD(MB_PRECOMPOSED | 0x8)}) {
        SCOPED_TRACE(flags);
        for (UINT codePage : {UINT(CP_ACP), UINT(CP_UTF8), UINT(1252), UINT(932)}) {
            SetLastError(0);
            EXPECT_EQ(MultiByteToWideChar(codePage, flags, "a", 1, wide, 4), 0);
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
        }
    }
}

// Large plain text with one non-plain character far inside: the fast path must hand over to the
// decoder at exactly that byte and take over again after it.
struct LongTextCase {
    const char *name;
    Locale locale;
    std::string special;  // the encoded character placed inside
    wchar_t expected;
};

const LongTextCase kLongTexts[] = {
    {"Utf8", kUtf8, "\xE2\x82\xAC", L'\u20AC'},
    {"WindowsLatin", kWindowsLatin, "\x80", L'\u20AC'},
    {"ShiftJisWithPlainTrailByte", kShiftJis, "\x83\x40", L'\u30A1'},
    {"GbkWithPlainTrailByte", kGbk, "\x81\x40", L'\u4E02'},
};

class LongText : public LocaleEnvironment, public ::testing::WithParamInterface<LongTextCase> {};

TEST_P(LongText, NonPlainCharacterFarInside) {
    use(GetParam().locale);
    const size_t before = 3 * 1024 * 1024 + 5;
    const size_t after = 1024 * 1024 + 3;
    std::string bytes(before, 'a');
    bytes += GetParam().special;
    bytes.append(after, 'z');
    const std::wstring wide = convert(CP_ACP, bytes);
    ASSERT_EQ(wide.size(), before + 1 + after);
    EXPECT_EQ(wide.find_first_not_of(L'a'), before);
    EXPECT_EQ(wide[before], GetParam().expected);
    EXPECT_EQ(wide.find_first_not_of(L'z', before + 1), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongText, ::testing::ValuesIn(kLongTexts),
                         [](const auto &info) { return std::string(info.param.name); });

// Valid text that mixes plain runs of every length with multi-byte characters converts exactly
// as iconv converts the whole text in one call.
struct MixedTextCase {
    const char *name;
    Locale locale;
    const char *iconvName;
    std::vector<std::string> characters;  // encoded characters to mix with plain runs
};

const MixedTextCase kMixedTexts[] = {
    {"Utf8", kUtf8, "UTF-8", {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xD0\xB6"}},
    {"ShiftJis", kShiftJis, "SJIS", {"\x83\x40", "\x83\x5C", "\x82\xA0", "\x5C", "\x7E", "\xB1"}},
    {"Gbk", kGbk, "GBK", {"\x81\x40", "\xC4\xE3", "\xFE\x4F", "\x81\x7E"}},
    {"Gb18030",
     {std::nullopt, std::nullopt, "zh_CN.GB18030"},
     "GB18030",
     {"\x81\x30\x81\x30", "\xC4\xE3", "\x81\x40", "\x95\x32\x82\x36"}},
    {"EucJp",
     {std::nullopt, std::nullopt, "ja_JP.eucJP"},
     "EUC-JP",
     {"\xA4\xA2", "\x8E\xB1", "\x8F\xB0\xA1"}},
    {"WindowsLatin", kWindowsLatin, "CP1252", {"\x80", "\xE9", "\x9F"}},
    {"StatefulIso2022Jp",
     {std::nullopt, std::nullopt, "ja_JP.ISO-2022-JP"},
     "ISO-2022-JP",
     {"\x1B$B$\"$$\x1B(B", "\x1B$B0!\x1B(B"}},
};

std::wstring iconvReference(const char *charset, const std::string &bytes) {
    iconv_t descriptor = iconv_open("WCHAR_T", charset);
    EXPECT_NE(descriptor, reinterpret_cast<iconv_t>(-1));
    std::wstring wide(bytes.size(), L'\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *out = reinterpret_cast<char *>(wide.data());
    size_t outLeft = wide.size() * sizeof(wchar_t);
    EXPECT_NE(iconv(descriptor, &in, &inLeft, &out, &outLeft), size_t(-1));
    iconv_close(descriptor);
    wide.resize(wide.size() - outLeft / sizeof(wchar_t));
    return wide;
}

class MixedText : public LocaleEnvironment, public ::testing::WithParamInterface<MixedTextCase> {};

TEST_P(MixedText, MatchesIconvOnTheWholeText) {
    use(GetParam().locale);
    std::mt19937 random(20240611);
    const std::vector<std::string> &characters = GetParam().characters;
    std::string bytes;
    while (bytes.size() < 200000) {
        bytes.append(random() % 40, static_cast<char>('!' + random() % 90));
        const int count = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < count; ++i) {
            bytes += characters[random() % characters.size()];
        }
    }
    const std::wstring expected = iconvReference(GetParam().iconvName, bytes);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(convert(CP_ACP, bytes), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MixedText, ::testing::ValuesIn(kMixedTexts),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
