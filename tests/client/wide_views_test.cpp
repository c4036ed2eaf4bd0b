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

// One call of MultiByteToWideChar: the bytes it converts and the room it is given (0: a call
// for the count).
struct ExpectedConversion {
    int sourceBytes;
    int destinationChars;
};

struct ConversionCase {
    std::string name;
    std::string body;
    DWORD conversionError;
    std::wstring response;
    std::vector<ExpectedConversion> conversions;  // in order
    bool escapedZero = false;
    bool expandingStar = false;
};

// The whole body converted once, with room for as many characters as it has bytes.
std::vector<ExpectedConversion> once(int bytes) {
    return {{bytes, bytes}};
}

// That conversion running out of room, then the count call and the conversion into storage of
// the count.
std::vector<ExpectedConversion> afterCount(int bytes, int chars) {
    return {{bytes, bytes}, {bytes, 0}, {bytes, chars}};
}

void PrintTo(const ConversionCase &row, std::ostream *os) {
    *os << row.name;
}

class ResponseTextTest : public ::testing::TestWithParam<ConversionCase> {};

// The fake's code page turns a byte from 0x80 up and the byte after it, even a zero byte, into
// one character; with its escape, "~0" is a zero character; with its expanding star, '*' is two
// characters. The whole body is converted in one call into storage of as many characters as it
// has bytes, and the text is cut at its first zero character; only when that room runs out is
// the count asked for and the body converted again into storage of that size.
TEST_P(ResponseTextTest, HoldsTheConvertedCharactersUpToTheFirstZero) {
    const ConversionCase &row = GetParam();
    Script script = Script().With(fake::Exchange({row.body}));
    script.conversionError = row.conversionError;
    script.escapedZero = row.escapedZero;
    script.expandingStar = row.expandingStar;
    ExchangeResult result = RunExchange(script);

    EXPECT_EQ(result.response, row.response);
    EXPECT_EQ(result.completion.body, row.body);
    EXPECT_EQ(result.completion.kind, 0);
    ASSERT_EQ(result.journal.conversions.size(), row.conversions.size());
    for (size_t i = 0; i < row.conversions.size(); ++i) {
        const fake::Conversion &conversion = result.journal.conversions[i];
        EXPECT_EQ(conversion.codePage, static_cast<UINT>(CP_ACP));
        EXPECT_EQ(conversion.flags, static_cast<DWORD>(MB_PRECOMPOSED));
        EXPECT_EQ(conversion.sourceBytes, row.conversions[i].sourceBytes) << "call " << i;
        EXPECT_EQ(conversion.destinationChars, row.conversions[i].destinationChars) << "call " << i;
        EXPECT_EQ(conversion.destination == nullptr, row.conversions[i].destinationChars == 0)
            << "call " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ResponseTextTest,
    ::testing::Values(
        ConversionCase{"Ascii", "Hello, world", 0, L"Hello, world", once(12)},
        ConversionCase{"DoubleByte", "a\x81\x82z", 0, L"a\x8182z", once(4)},
        ConversionCase{"ZeroByte", std::string("ab\0cd", 5), 0, L"ab", once(5)},
        ConversionCase{"ZeroByteFirst", std::string("\0ab", 3), 0, L"", once(3)},
        ConversionCase{"ZeroByteAfterLeadByte", std::string("a\x81\0cd\0e", 7), 0,
                       L"a\x8100"
                       L"cd",
                       once(7)},
        ConversionCase{"ConversionFails", "Hello", 87, L"", once(5)},
        ConversionCase{"ConversionFailsBeforeZeroByte", std::string("He\0llo", 6), 87, L"",
                       once(6)},
        ConversionCase{"EscapedZeroWithoutZeroByte", "ab~0cd", 0, L"ab", once(6), true},
        ConversionCase{"EscapedZeroBeforeZeroByte", std::string("a~0b\0c", 6), 0, L"a", once(6),
                       true},
        ConversionCase{"EscapesWithoutZero", "a~b~", 0, L"a\xFFFD\xFFFD", once(4), true},
        ConversionCase{"ZeroByteAfterEscape", std::string("~x\0y", 4), 0, L"\xFFFD", once(4), true},
        // More characters than bytes: the text is kept whole, up to its first zero character.
        ConversionCase{"MoreCharactersThanBytes", "a*b**", 0,
                       L"a*\x0301"
                       L"b*\x0301*\x0301",
                       afterCount(5, 8), false, true},
        ConversionCase{"MoreCharactersThanBytesBeforeZeroByte", std::string("**\0*", 4), 0,
                       L"*\x0301*\x0301", afterCount(4, 7), false, true},
        // A conversion out of room whose count call fails too leaves no text.
        ConversionCase{"CountFailsAfterRoomRunsOut",
                       "Hello",
                       ERROR_INSUFFICIENT_BUFFER,
                       L"",
                       {{5, 5}, {5, 0}}}),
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
    };
    for (const Row &row : {Row{"a\xF0\x9F\x98\x80z", L"a" + smiley + L"z"},
                           Row{std::string("\xF0\x9F\x98\x80\0x", 6), smiley}}) {
        Script script = Script().With(fake::Exchange({row.body}));
        script.utf8CodePage = true;
        ExchangeResult result = RunExchange(script);
        EXPECT_EQ(result.response, row.response);
        EXPECT_EQ(result.completion.body, row.body);
        // The body's one conversion.
        ASSERT_EQ(result.journal.conversions.size(), 1u);
        EXPECT_EQ(result.journal.conversions[0].sourceBytes, static_cast<int>(row.body.size()));
        EXPECT_EQ(result.journal.conversions[0].destinationChars,
                  static_cast<int>(row.body.size()));
    }
}

TEST(WideViewsTest, EmptyBodyConvertsNothing) {
    ExchangeResult result = RunExchange(Script().With(fake::Exchange({})));
    EXPECT_EQ(result.response, L"");
    EXPECT_TRUE(result.journal.conversions.empty());
}

}  // namespace
}  // namespace tavrel::test
