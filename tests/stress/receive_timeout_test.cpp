// The receive time-out, set short on the session as tests do (the program keeps the 30 s
// default): a peer that falls silent ends the request with 12002, wherever it stops; a peer
// that is slow but never silent for that long is not cut off, whatever its bytes belong to.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "e2e/outcome_text.h"
#include "inprocess/exchange_runner.h"
#include "process/scoped_environment.h"
#include "process/stdout_capture.h"
#include "server/scripted_server.h"

namespace tavrel::test {
namespace {

using namespace std::chrono_literals;

struct SilenceCase {
    std::string name;
    Reply reply;
    int kind;
    std::string messageOrBody;
    DWORD receiveTimeoutMs = 1000;
};

void PrintTo(const SilenceCase &row, std::ostream *out) {
    *out << row.name;
}

std::vector<SilenceCase> silenceCases() {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    return {
        {"SilentBeforeHead", Reply().hang(), 1,
         requestErrorText("WinHttpSendRequest", 12002, "API_RECEIVE_RESPONSE")},
        {"SilentInsideHead", Reply().send("HTTP/1.1 200 OK\r\nContent-").hang(), 1,
         requestErrorText("WinHttpSendRequest", 12002, "API_RECEIVE_RESPONSE")},
        {"SilentInsideBody", Reply().send(head).pause(100ms).send("abc").hang(), 1,
         requestErrorText("WinHttpQueryDataAvailable", 12002, "API_QUERY_DATA_AVAILABLE")},
        // 20 bytes over about 3 s, never more than 150 ms apart: slower in total than the
        // time-out, but never silent for as long.
        {"SlowButNeverSilent",
         Reply()
             .send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n")
             .trickle(std::string(20, 's'), 150ms),
         0, std::string(20, 's')},
        // Bytes that complete no header line and no body data still count: a header line
        // trickled over 1.5 s, then a body of one-byte chunks whose framing alone takes 750 ms
        // between two data bytes.
        {"HeadLineTrickled",
         Reply()
             .send("HTTP/1.1 200 OK\r\nX-Slow: ")
             .trickle("abcdefghij", 150ms)
             .send("\r\nContent-Length: 2\r\n\r\nok"),
         0, "ok"},
        {"ChunkFramingTrickled",
         Reply()
             .send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
             .trickle("1\r\na\r\n1\r\nb\r\n0\r\n\r\n", 150ms),
         0, "ab", 700},
    };
}

class ReceiveTimeout : public testing::TestWithParam<SilenceCase> {};

TEST_P(ReceiveTimeout, EndsAsExpected) {
    ScopedEnvironment environment;
    environment.withoutProxies();
    const SilenceCase &row = GetParam();
    ScriptedServer server;
    server.route("/", row.reply);
    ExchangeOutcome outcome;
    {
        StdoutSilencer silence;
        outcome = runExchange(server.url("/"), row.receiveTimeoutMs, 15s);
    }
    ASSERT_TRUE(outcome.completed) << "no completion within 15 s";
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.kind, row.kind);
    EXPECT_EQ(row.kind == 1 ? outcome.narrowMessage() : outcome.body, row.messageOrBody);
}

INSTANTIATE_TEST_SUITE_P(Session, ReceiveTimeout, testing::ValuesIn(silenceCases()),
                         [](const testing::TestParamInfo<SilenceCase> &info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace tavrel::test
