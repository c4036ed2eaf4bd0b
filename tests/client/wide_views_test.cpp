// The wide views: the raw headers and the body converted from the ANSI code page.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "client_test_support.h"

namespace tavrel::test {
namespace {

using fake::Call;
using fake::Script;

TEST(WideViewsTest, HeadersOfAnyLengthAreCapturedWholeBeforeTheDataQuery) {
    std::wstring head = L"HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 500; ++i) {
        head += L"X-Filler-" + std::to_wstring(i) + L": " + std::wstring(40, L'v') + L"\r\n";
    }
    head += L"\r\n";
    Script script = Script().With(fake::Exchange({"body"}));
    script.headers = head;
    ExchangeResult result = RunExchange(script);

    EXPECT_EQ(result.headers, head);
    EXPECT_EQ(result.completion.kind, 0);
    const fake::Journal &journal = result.journal;
    EXPECT_EQ(journal.Count(Call::QueryHeaders), 2);
    int probe = IndexOf(journal, Call::QueryHeaders);
    EXPECT_EQ(journal.calls[probe].buffer, nullptr);
    EXPECT_EQ(journal.calls[probe].value, static_cast<DWORD>(WINHTTP_QUERY_RAW_HEADERS_CRLF));
    EXPECT_TRUE(journal.calls[probe].defaultsPassed);
    EXPECT_LT(probe, IndexOf(journal, Call::QueryDataAvailable));
}

TEST(WideViewsTest, FailedHeaderQueriesLeaveTheHeadersEmpty) {
    for (bool probe : {true, false}) {
        Script script = Script().With(fake::Exchange({"body"}));
        (probe ? script.headersProbeError : script.headersQueryError) = 12150;
        ExchangeResult result = RunExchange(script);
        EXPECT_EQ(result.headers, L"") << (probe ? "probe" : "second query");
        EXPECT_EQ(result.completion.kind, probe ? 1 : 0);
        EXPECT_EQ(result.response, L"body");
    }
}

struct ConversionCase {
    std::string name;
    std::string body;
    DWORD conversionError;
    std::wstring response;
    std::vector<int> convertedBytes;  // the source count of each body conversion, in order
    bool escapedZero = false;
};

// Each byte from 1 to 127 followed by "A0": the client converts them first to learn whether
// only a zero byte can become a zero character.
constexpr int kProbeBytes = 3 * 127;

void PrintTo(const ConversionCase &row, std::ostream *os) {
    *os << row.name;
}

class ResponseTextTest : public ::testing::TestWithParam<ConversionCase> {};

// The fake's code page turns a byte from 0x80 up and the byte after it, even a zero byte, into
// one character. A body without zero bytes is converted whole; otherwise up to its first zero
// byte, and whole only when that byte did not become a character of its own. With the escape
// that makes "~0" a zero character the probe fails, and the body is converted whole and cut
// at its first zero character.
TEST_P(ResponseTextTest, HoldsTheConvertedCharactersUpToTheFirstZero) {
    const ConversionCase &row = GetParam();
    Script script = Script().With(fake::Exchange({row.body}));
    script.conversionError = row.conversionError;
    script.escapedZero = row.escapedZero;
    ExchangeResult result = RunExchange(script);

    EXPECT_EQ(result.response, row.response);
    EXPECT_EQ(result.completion.body, row.body);
    EXPECT_EQ(result.completion.kind, 0);
    // The probe first; then each conversion goes straight into storage of as many characters
    // as it has bytes.
    std::vector<int> converted = {kProbeBytes};
    converted.insert(converted.end(), row.convertedBytes.begin(), row.convertedBytes.end());
    ASSERT_EQ(result.journal.conversions.size(), converted.size());
    for (size_t i = 0; i < converted.size(); ++i) {
        const fake::Conversion &conversion = result.journal.conversions[i];
        EXPECT_EQ(conversion.codePage, static_cast<UINT>(CP_ACP));
        EXPECT_EQ(conversion.flags, static_cast<DWORD>(MB_PRECOMPOSED));
        EXPECT_EQ(conversion.sourceBytes, converted[i]);
        EXPECT_EQ(conversion.destinationChars, converted[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ResponseTextTest,
    ::testing::Values(
        ConversionCase{"Ascii", "Hello, world", 0, L"Hello, world", {12}},
        ConversionCase{"DoubleByte", "a\x81\x82z", 0, L"a\x8182z", {4}},
        ConversionCase{"ZeroByte", std::string("ab\0cd", 5), 0, L"ab", {3}},
        ConversionCase{"ZeroByteFirst", std::string("\0ab", 3), 0, L"", {1}},
        ConversionCase{"ZeroByteAfterLeadByte",
                       std::string("a\x81\0cd\0e", 7),
                       0,
                       L"a\x8100"
                       L"cd",
                       {3, 7}},
        // A failing probe counts as a code page that is not ASCII-based.
        ConversionCase{"ConversionFails", "Hello", 87, L"", {5}},
        ConversionCase{"ConversionFailsBeforeZeroByte", std::string("He\0llo", 6), 87, L"", {6}},
        ConversionCase{"EscapedZeroWithoutZeroByte", "ab~0cd", 0, L"ab", {6}, true},
        ConversionCase{"EscapedZeroBeforeZeroByte", std::string("a~0b\0c", 6), 0, L"a", {6}, true},
        ConversionCase{"EscapesWithoutZero", "a~b~", 0, L"a\xFFFD\xFFFD", {4}, true},
        ConversionCase{"ZeroByteAfterEscape", std::string("~x\0y", 4), 0, L"\xFFFD", {4}, true}),
    [](const ::testing::TestParamInfo<ConversionCase> &info) { return info.param.name; });

// A character beyond U+FFFF is two WCHARs where WCHAR has 2 bytes (a surrogate pair, Windows)
// and one where it has 4; either way its four UTF-8 bytes leave room in a destination of as
// many characters as bytes, and the zero byte after it is still found as a character of its
// own.
TEST(WideViewsTest, CharactersBeyondTheBasicPlaneConvertWhole) {
    const std::wstring smiley = L"\U0001F600";
    ASSERT_EQ(smiley.size(), sizeof(WCHAR) == 2 ? 2u : 1u);
    struct Row {
        std::string body;
        std::wstring response;
        int convertedBytes;
    };
    for (const Row &row : {Row{"a\xF0\x9F\x98\x80z", L"a" + smiley + L"z", 6},
                           Row{std::string("\xF0\x9F\x98\x80\0x", 6), smiley, 5}}) {
        Script script = Script().With(fake::Exchange({row.body}));
        script.utf8CodePage = true;
        ExchangeResult result = RunExchange(script);
        EXPECT_EQ(result.response, row.response);
        EXPECT_EQ(result.completion.body, row.body);
        // The code-page probe, then the body's one conversion.
        ASSERT_EQ(result.journal.conversions.size(), 2u);
        EXPECT_EQ(result.journal.conversions[0].sourceBytes, kProbeBytes);
        EXPECT_EQ(result.journal.conversions[1].sourceBytes, row.convertedBytes);
    }
}

TEST(WideViewsTest, EmptyBodyConvertsNothing) {
    ExchangeResult result = RunExchange(Script().With(fake::Exchange({})));
    EXPECT_EQ(result.response, L"");
    EXPECT_TRUE(result.journal.conversions.empty());
}

}  // namespace
}  // namespace tavrel::test
