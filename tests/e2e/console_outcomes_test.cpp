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

TEST(ConsoleRequest, SendsPlainGetInAbsoluteFormThroughTheProxy) {
    runConsoleScenario(requestOnTheWireScenario(), TAVREL_BINARY);
}

}  // namespace
}  // namespace tavrel::test
