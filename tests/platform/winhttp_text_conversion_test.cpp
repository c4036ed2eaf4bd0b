// The stand-in's UTF-8 to wide text (a redirect's Location): well-formed sequences decode as the
// charset engine decodes them, and each byte of an ill-formed one stands for itself (Latin-1),
// where the charset engine would put U+FFFD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/table_test.h"
#include "winhttp/text_conversion.h"

namespace tavrel::test {
namespace {

struct Utf8Case {
    const char *name;
    std::string bytes;
    std::wstring wide;
};

std::vector<Utf8Case> utf8Cases() {
    return {
        {"Ascii", "/a?b=1", L"/a?b=1"},
        {"TwoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E9\u20AC\U0001F600"},
        {"LargestCodePoint", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"Latin1Byte", "caf\xE9/", L"caf\u00E9/"},
        {"OverlongSlash", "\xC0\xAF", L"\u00C0\u00AF"},
        {"OverlongThreeBytes", "\xE0\x80\xAF", L"\u00E0\u0080\u00AF"},
        {"Surrogate", "\xED\xA0\x80", L"\u00ED\u00A0\u0080"},
        {"AboveLargest", "\xF4\x90\x80\x80", L"\u00F4\u0090\u0080\u0080"},
        {"CutShort", "a\xE2\x82", L"a\u00E2\u0082"},
        {"StrayContinuation", "\x80x", L"\u0080x"},
        {"LeadThenValid", "\xE2\xC3\xA9", L"\u00E2\u00E9"},
    };
}

class FromUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(FromUtf8, DecodesOrKeepsEachByte) {
    EXPECT_EQ(winhttp::fromUtf8(GetParam().bytes), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(Bytes, FromUtf8, ::testing::ValuesIn(utf8Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrel::test
