// The program against hostile peers (rows in hostile_scenarios.h). Whatever the peer does, the
// program must end by itself, exit with 0, keep standard error empty, and print one of the
// outcomes the console allows: the body twice, nothing, or one recorded failure message.
#include <gtest/gtest.h>

#include "hostile_scenarios.h"

namespace tavrel::test {
namespace {

class HostilePeer : public testing::TestWithParam<ConsoleScenario> {};

TEST_P(HostilePeer, EndsWithOneAllowedOutput) {
    runConsoleScenario(GetParam(), TAVREL_BINARY);
}

INSTANTIATE_TEST_SUITE_P(Console, HostilePeer, testing::ValuesIn(hostileScenarios()),
                         ScenarioName());

}  // namespace
}  // namespace tavrel::test
