// The program as a user runs it: the fixed page fetched through a proxy on loopback, and exactly
// what reaches the console for each ordinary outcome.
#include <gtest/gtest.h>

#include "core_scenarios.h"

namespace tavrel::test {
namespace {

class ConsoleOutcome : public testing::TestWithParam<ConsoleScenario> {};

TEST_P(ConsoleOutcome, PrintsExactlyTheExpectedText) {
    ProcessResult result = runConsoleScenario(GetParam(), TAVREL_BINARY);
    EXPECT_EQ(result.out.find("secret"), std::string::npos);
    EXPECT_EQ(result.err.find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleOutcome, testing::ValuesIn(coreScenarios()),
                         ScenarioName());

// The one request on the wire: absolute form for the proxy, the fixed agent, default accept
// types (no Accept header), nothing the program did not ask for.
TEST(ConsoleRequest, SendsPlainGetInAbsoluteFormThroughTheProxy) {
    ConsoleScenario scenario{"Head",
                             [](ScriptedServer &s) { s.route("/", Reply::withLength(200, kBody)); },
                             {twice(kBody)}};
    scenario.checkServer = [](const ScriptedServer &server) {
        std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest &request = requests[0];
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "http://www.example.com/");
        EXPECT_EQ(request.version, "HTTP/1.1");
        ASSERT_NE(request.header("Host"), nullptr) << request.head;
        EXPECT_EQ(*request.header("Host"), "www.example.com");
        ASSERT_NE(request.header("User-Agent"), nullptr) << request.head;
        EXPECT_EQ(*request.header("User-Agent"), "Tavrel/1.0");
        EXPECT_EQ(request.header("Accept"), nullptr) << request.head;
        EXPECT_EQ(request.header("Accept-Encoding"), nullptr) << request.head;
        EXPECT_EQ(request.header("Content-Length"), nullptr) << request.head;
        EXPECT_EQ(request.header("Transfer-Encoding"), nullptr) << request.head;
        EXPECT_EQ(request.body, "");
    };
    runConsoleScenario(scenario, TAVREL_BINARY);
}

}  // namespace
}  // namespace tavrel::test
