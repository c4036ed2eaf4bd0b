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

namespace tavrel::test {
namespace {

const std::vector<std::string> kLocaleVariables = {"LC_ALL", "LC_CTYPE", "LANG",
                                                   "TAVREL_PROBE_FAIL_FROM"};
constexpr std::chrono::milliseconds kBound{10000};

struct EntryCase {
    std::string name;
    std::string locale;    // "NAME=value"
    std::string argument;  // in that locale's charset
    std::string decoded;   // the code points wmain sees, as the probe writes them
    std::string written;   // what printf("%ls|") writes for it, then what it returned
};

void PrintTo(const EntryCase &row, std::ostream *os) {
    *os << row.name;
}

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
