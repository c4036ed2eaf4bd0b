// The POSIX entry, through a small program built on it (entry_probe/): the arguments are
// decoded, and wide output encoded, in the charset of CP_ACP whether or not the locale the
// environment names is installed; the exit status is 0 even when the arguments cannot be
// converted.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/process_runner.h"
#include "standin/table_test.h"

namespace tavrel::test {
namespace {

const std::vector<std::string> kLocaleVariables = {
    "LC_ALL", "LC_CTYPE", "LANG", "TAVREL_PROBE_FAIL_FROM", "TAVREL_PROBE_PRECISION"};
constexpr std::chrono::milliseconds kBound{10000};

struct EntryCase {
    std::string name;
    std::string locale;    // "NAME=value"
    std::string argument;  // in that locale's charset
    std::string decoded;   // the code points wmain sees, as the probe writes them
    std::string written;   // what printf("%ls|") writes for it, then what it returned
};

// None of these locales is installed on a machine with only C, C.UTF-8 and POSIX.
const EntryCase kEntryCases[] = {
    {"ShiftJisNotInstalled", "LANG=ja_JP.SJIS", "\x82\xA0", "3042 ", "\x82\xA0|3"},
    {"WindowsLatinNotInstalled", "LC_ALL=de_DE.CP1252", "caf\xE9 \x80", "63 61 66 E9 20 20AC ",
     "caf\xE9 \x80|7"},
    {"StatefulNotInstalled", "LC_CTYPE=ja_JP.ISO-2022-JP", "\x1B$B$\"\x1B(B", "3042 ",
     "\x1B$B$\"\x1B(B|9"},
    {"Utf8NotInstalled", "LANG=xx_XX.UTF-8", "\xE3\x81\x82", "3042 ", "\xE3\x81\x82|4"},
    {"NoCharsetMeansUtf8", "LANG=C", "\xC3\xA9", "E9 ", "\xC3\xA9|3"},
};

class WideEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(WideEntryTest, DecodesAndWritesInTheAnsiCharset) {
    const EntryCase &row = GetParam();
    ProcessResult result = runProcess({TAVREL_WIDE_ENTRY_PROBE, row.argument},
                                      environmentWith(kLocaleVariables, {row.locale}), kBound);
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << "\n" << result.err;
    EXPECT_EQ(result.out, row.decoded + "\n" + row.written + "\n");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, WideEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase> &info) {
                             return info.param.name;
                         });

struct PrecisionCase {
    std::string name;
    std::string locale;    // "NAME=value"
    int precision;         // of printf("%.*ls|")
    std::string argument;  // in that locale's charset
    std::string written;   // what printf writes for it, then what it returned
};

// A precision counts bytes, the shift back to the initial state included, and the text always
// ends in the initial state: a character that does not fit together with its shift back is
// left out, and so is every character after it. ISO-2022-JP: "a" 'a', "\x1B$B" into JIS X 0208,
// "$\"" U+3042, "$$" U+3044, "\x1B(B" back to ASCII, "b" 'b'.
const char kAsciiKanaAscii[] = "a\x1B$B$\"$$\x1B(Bb";
const char kKanaAscii[] = "\x1B$B$\"$$\x1B(Bb";
const PrecisionCase kPrecisionCases[] = {
    {"Iso2022JpNothingFits", "LANG=ja_JP.ISO-2022-JP", 0, kAsciiKanaAscii, "|1"},
    {"Iso2022JpBeforeTheShiftedRun", "LANG=ja_JP.ISO-2022-JP", 1, kAsciiKanaAscii, "a|2"},
    {"Iso2022JpInsideTheEscape", "LANG=ja_JP.ISO-2022-JP", 3, kAsciiKanaAscii, "a|2"},
    {"Iso2022JpFirstKanaWithoutItsShiftBack", "LANG=ja_JP.ISO-2022-JP", 6, kAsciiKanaAscii, "a|2"},
    {"Iso2022JpBothKanaWithoutTheShiftBack", "LANG=ja_JP.ISO-2022-JP", 8, kAsciiKanaAscii, "a|2"},
    {"Iso2022JpFirstKanaAndItsShiftBack", "LANG=ja_JP.ISO-2022-JP", 9, kAsciiKanaAscii,
     "a\x1B$B$\"\x1B(B|10"},
    {"Iso2022JpInsideTheRunAfterTheFirstKana", "LANG=ja_JP.ISO-2022-JP", 10, kAsciiKanaAscii,
     "a\x1B$B$\"\x1B(B|10"},
    {"Iso2022JpAfterTheShiftedRun", "LANG=ja_JP.ISO-2022-JP", 11, kAsciiKanaAscii,
     "a\x1B$B$\"$$\x1B(B|12"},
    {"Iso2022JpEverything", "LANG=ja_JP.ISO-2022-JP", 12, kAsciiKanaAscii,
     "a\x1B$B$\"$$\x1B(Bb|13"},
    {"Iso2022JpPrecisionBeyondTheText", "LANG=ja_JP.ISO-2022-JP", 40, kAsciiKanaAscii,
     "a\x1B$B$\"$$\x1B(Bb|13"},
    {"Iso2022JpSixBytesOfAKanaRun", "LANG=ja_JP.ISO-2022-JP", 6, kKanaAscii, "|1"},
    {"Iso2022JpSevenBytesOfAKanaRun", "LANG=ja_JP.ISO-2022-JP", 7, kKanaAscii, "|1"},
    {"Iso2022JpEightBytesOfAKanaRun", "LANG=ja_JP.ISO-2022-JP", 8, kKanaAscii, "\x1B$B$\"\x1B(B|9"},
    // UTF-7: the bits of a base64 run that are not yet written belong to its characters.
    {"Utf7PendingBitsCount", "LANG=xx_XX.UTF-7", 3, "a+AOk-", "a|2"},
    {"Utf7RunAndItsEnd", "LANG=xx_XX.UTF-7", 6, "a+AOk-", "a+AOk-|7"},
    // UTF-8: no state, and only whole characters.
    {"Utf8InsideATwoByteCharacter", "LANG=xx_XX.UTF-8", 2, "a\xC3\xA9\xE2\x82\xAC", "a|2"},
    {"Utf8AfterATwoByteCharacter", "LANG=xx_XX.UTF-8", 3, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9|4"},
    {"Utf8InsideAThreeByteCharacter", "LANG=xx_XX.UTF-8", 5, "a\xC3\xA9\xE2\x82\xAC",
     "a\xC3\xA9|4"},
    {"Utf8Everything", "LANG=xx_XX.UTF-8", 6, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC|7"},
};

class WidePrecisionTest : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(WidePrecisionTest, WritesNoMoreThanThePrecisionAndEndsInTheInitialState) {
    const PrecisionCase &row = GetParam();
    ProcessResult result = runProcess(
        {TAVREL_WIDE_ENTRY_PROBE, row.argument},
        environmentWith(kLocaleVariables,
                        {row.locale, "TAVREL_PROBE_PRECISION=" + std::to_string(row.precision)}),
        kBound);
    ASSERT_TRUE(result.exitedWith(0)) << result.describe() << "\n" << result.err;
    const size_t firstLineEnd = result.out.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(firstLineEnd + 1), row.written + "\n");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Charsets, WidePrecisionTest, ::testing::ValuesIn(kPrecisionCases),
                         [](const ::testing::TestParamInfo<PrecisionCase> &info) {
                             return info.param.name;
                         });

TEST(WideEntryOutOfMemoryTest, SaysSoAndExitsWithZero) {
    ProcessResult result =
        runProcess({TAVREL_WIDE_ENTRY_PROBE, std::string(20000, 'a')},
                   environmentWith(kLocaleVariables, {"TAVREL_PROBE_FAIL_FROM=65536"}), kBound);
    EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "out of memory while reading the command line and environment\n");
}

}  // namespace
}  // namespace tavrel::test
