// The exchange, row by row: each row scripts the platform's answers and notifications, and
// states what the client writes to the console and what its completion sees. Every row runs
// with notifications nested inside the calls and again from the fake's engine thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client_test_support.h"
#include "fake_platform/allocation_limit.h"

namespace tavrel::test {
namespace {

using fake::Call;
using fake::Delivery;
using fake::Script;

struct ExchangeCase {
    std::string name;
    Script script;
    std::string console;  // what the client itself writes (the driver writes the rest)
    int kind;
    std::wstring message;
    std::string body;  // GetResponseBody when the completion runs
    size_t failArraysFrom = SIZE_MAX;
    size_t failObjectsFrom = SIZE_MAX;
};

// The size in bytes of the client's header buffer for `headers`: as many wide characters as the
// size probe counts bytes, and the probe counts (characters + 1) wide characters of
// sizeof(WCHAR) bytes each (2 on Windows, 4 here).
size_t HeaderBufferBytes(const std::wstring &headers) {
    const size_t probeBytes = (headers.size() + 1) * sizeof(WCHAR);
    return probeBytes * sizeof(WCHAR);
}

Script Answers(std::vector<fake::Answer> answers) {
    return Script().With(std::move(answers));
}

Script WithHeadersProbeError(DWORD error, std::vector<fake::Answer> answers) {
    Script script = Answers(std::move(answers));
    script.headersProbeError = error;
    return script;
}

Script WithHeadersQueryError(DWORD error, std::vector<fake::Answer> answers) {
    Script script = Answers(std::move(answers));
    script.headersQueryError = error;
    return script;
}

Script WithHeaders(std::wstring headers, std::vector<fake::Answer> answers) {
    Script script = Answers(std::move(answers));
    script.headers = std::move(headers);
    return script;
}

const std::string kZeroInside("ab\0cd", 5);
const std::string kLongBody(64 * 1024, 'a');

std::vector<ExchangeCase> Cases() {
    using fake::Available;
    using fake::Exchange;
    using fake::FailLater;
    using fake::Read;
    using fake::Receive;
    using fake::Refuse;
    using fake::Send;
    using fake::Then;
    return {
        {"OneRead", Answers(Exchange({"hello"})), "hello", 0, L"", "hello"},
        {"SeveralReadsConcatenated", Answers(Exchange({"hel", "lo, ", "world"})), "hello, world", 0,
         L"", "hello, world"},
        {"ShortRead", Answers({Send(), Receive(), Available(10), Read("abc"), Available(0)}), "abc",
         0, L"", "abc"},
        {"EmptyBody", Answers(Exchange({})), "", 0, L"", ""},
        {"ZeroByteInsideBody", Answers(Exchange({kZeroInside})), "ab", 0, L"", kZeroInside},
        {"RefusedReceiveRecordsNothing", Answers({Send(), Refuse(Call::ReceiveResponse, 12019)}),
         "", 0, L"", ""},
        {"RefusedDataQuery", Answers({Send(), Receive(), Refuse(Call::QueryDataAvailable, 12019)}),
         "", 1, L"WinHttpQueryDataAvailable: Error 12019 encountered.", ""},
        {"RefusedLaterDataQuery",
         Answers({Send(), Receive(), Available(3), Read("abc"),
                  Refuse(Call::QueryDataAvailable, 12030)}),
         "", 1, L"WinHttpQueryDataAvailable: Error 12030 encountered.", ""},
        {"RefusedRead", Answers({Send(), Receive(), Available(5), Refuse(Call::ReadData, 6)}), "",
         1, L"WinHttpReadData: Error 6 encountered.", ""},
        // Asynchronous failures: the message names the last name written, and the result.
        {"SendFails", Answers({FailLater(Call::SendRequest, API_SEND_REQUEST, 12029)}), "", 1,
         L"WinHttpSendRequest: REQUEST_ERROR - error 12029, result API_SEND_REQUEST", ""},
        {"ReceiveFails",
         Answers({Send(), FailLater(Call::ReceiveResponse, API_RECEIVE_RESPONSE, 12152)}), "", 1,
         L"WinHttpSendRequest: REQUEST_ERROR - error 12152, result API_RECEIVE_RESPONSE", ""},
        {"DataQueryFails",
         Answers({Send(), Receive(),
                  FailLater(Call::QueryDataAvailable, API_QUERY_DATA_AVAILABLE, 12002)}),
         "", 1,
         L"WinHttpQueryDataAvailable: REQUEST_ERROR - error 12002, result "
         L"API_QUERY_DATA_AVAILABLE",
         ""},
        {"ReadFailsAndItsChunkIsFreed",
         Answers({Send(), Receive(), Available(2), Read("ab"), Available(4),
                  FailLater(Call::ReadData, API_READ_DATA, 12030)}),
         "", 1, L"WinHttpReadData: REQUEST_ERROR - error 12030, result API_READ_DATA", ""},
        {"WriteResult", Answers({Then(Send(), {fake::RequestError(API_WRITE_DATA, 12004)})}), "", 1,
         L"WinHttpSendRequest: REQUEST_ERROR - error 12004, result API_WRITE_DATA", ""},
        {"UnknownResult", Answers({FailLater(Call::SendRequest, 6, 12004)}), "", 1,
         L"WinHttpSendRequest: REQUEST_ERROR - error 12004, result Unknown function", ""},
        // A handled null-context notice would dereference null; a redirect that started a call
        // would break the one-outstanding-call rule, which the fake reports.
        {"NullContextIgnored",
         Answers({Then(Send(), {fake::WithNullContext(fake::SendComplete()), fake::SendComplete()}),
                  Receive(), Available(2), Read("ok"), Available(0)}),
         "ok", 0, L"", "ok"},
        {"RedirectStartsNothing",
         Answers({Send(), Then(Receive(), {fake::Redirect(), fake::HeadersAvailable()}),
                  Available(2), Read("ok"), Available(0)}),
         "ok", 0, L"", "ok"},
        // A read that completes with no bytes ends the body.
        {"ZeroByteReadEndsBody",
         Answers({Send(), Receive(), Available(3), Read("abc"), Available(4), Read("")}), "abc", 0,
         L"", "abc"},
        {"ZeroByteFirstReadEndsEmptyBody", Answers({Send(), Receive(), Available(4), Read("")}), "",
         0, L"", ""},
        // The header probe: its failure is recorded and the body still comes, once.
        {"HeaderProbeFails", WithHeadersProbeError(12150, Exchange({"hello"})), "hello", 1,
         L"WinHttpQueryHeaders: Error 12150 encountered.", "hello"},
        {"HeaderProbeFailsEmptyBody", WithHeadersProbeError(12150, Exchange({})), "", 1,
         L"WinHttpQueryHeaders: Error 12150 encountered.", ""},
        {"SecondHeaderQueryFailsSilently", WithHeadersQueryError(12019, Exchange({"hello"})),
         "hello", 0, L"", "hello"},
        // Sizes that the 32-bit counters cannot hold, and allocations that fail.
        {"ChunkSizeWouldWrap", Answers({Send(), Receive(), Available(0xFFFFFFFFu)}), "", 1,
         L"WinHttpQueryDataAvailable: Error 8 encountered.", ""},
        // The largest chunk the guard lets through: with its zero byte 0xFFFFFFFF bytes, all that
        // a 32-bit size_t counts (the x86 build's tests run the row so), which no allocator can
        // serve; the limit refuses it in 64 bits too.
        {"LargestChunkFindsNoMemory", Answers({Send(), Receive(), Available(0xFFFFFFFEu)}), "", 1,
         L"WinHttpQueryDataAvailable: Error 8 encountered.", "", size_t{0xFFFFFFFFu}},
        {"TotalSizeWouldWrap",
         Answers({Send(), Receive(), Available(16), Read(std::string(16, 'a')),
                  Available(0xFFFFFFF0u)}),
         "", 1, L"WinHttpQueryDataAvailable: Error 8 encountered.", ""},
        {"ChunkAllocationFails", Answers({Send(), Receive(), Available(0x40000000u)}), "", 1,
         L"WinHttpQueryDataAvailable: Error 8 encountered.", "", size_t{1} << 29},
        {"JoiningAllocationFails",
         WithHeaders(L"H\r\n\r\n", Exchange({std::string(200, 'a'), std::string(200, 'b')})), "", 1,
         L"WinHttpReadData: Error 8 encountered.", "", 300},
        {"HeaderBufferAllocationFails", Answers(Exchange({"hello"})), "hello", 1,
         L"WinHttpQueryHeaders: Error 8 encountered.", "hello",
         HeaderBufferBytes(Script().headers)},
        // The end of the body: the narrow copy is made, the wide copy (64 Ki characters, at
        // least 128 KiB) cannot be; nothing is written and Close frees the gathered bytes.
        {"WideCopyAllocationFails", Answers(Exchange({kLongBody})), "", 1,
         L"WinHttpQueryDataAvailable: Error 8 encountered.", kLongBody, SIZE_MAX, 96 * 1024},
    };
}

void PrintTo(const ExchangeCase &row, std::ostream *os) {
    *os << row.name;
}

class ExchangeTest : public ::testing::TestWithParam<std::tuple<ExchangeCase, Delivery>> {};

TEST_P(ExchangeTest, EndsInOneCompletion) {
    const ExchangeCase &row = std::get<0>(GetParam());
    const Delivery delivery = std::get<1>(GetParam());
    Script script = row.script;
    script.DeliveredBy(delivery);

    ExchangeResult result;
    {
        fake::ScopedArrayAllocationLimit arrays(row.failArraysFrom);
        fake::ScopedAllocationLimit objects(row.failObjectsFrom);
        result = RunExchange(script);
    }

    EXPECT_TRUE(result.sent);
    EXPECT_EQ(result.console, row.console);
    EXPECT_EQ(result.completion.calls, 1);
    EXPECT_EQ(result.completion.kind, row.kind);
    EXPECT_EQ(result.completion.message, row.message);
    EXPECT_EQ(result.completion.body, row.body);

    const fake::Journal &journal = result.journal;
    EXPECT_TRUE(journal.violations.empty()) << journal.violations.front();
    // Close unregisters, then closes the request and the connection; the destructor closes
    // the session.
    EXPECT_EQ(journal.closed,
              (std::vector<HINTERNET>{journal.request, journal.connect, journal.session}));
    int unregister = -1;
    for (size_t i = 0; i < journal.calls.size(); ++i) {
        if (journal.calls[i].call == Call::SetStatusCallback &&
            journal.calls[i].callback == nullptr) {
            unregister = static_cast<int>(i);
        }
    }
    EXPECT_GE(unregister, 0);
    EXPECT_LT(unregister, IndexOf(journal, Call::CloseHandle, journal.request));

    const std::thread::id self = std::this_thread::get_id();
    ASSERT_FALSE(journal.deliveryThreads.empty());
    for (std::thread::id thread : journal.deliveryThreads) {
        EXPECT_EQ(thread == self, delivery == Delivery::Nested);
    }
    EXPECT_EQ(result.completion.thread == self, delivery == Delivery::Nested);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ExchangeTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Delivery::Nested,
                                                              Delivery::EngineThread)),
                         [](const ::testing::TestParamInfo<ExchangeTest::ParamType> &info) {
                             return std::get<0>(info.param).name + "_" +
                                    fake::DeliveryName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tavrel::test
