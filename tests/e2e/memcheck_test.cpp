// A few of the console scenarios with the program run under valgrind's memcheck: any invalid
// access, use of uninitialised memory, or definite or indirect leak makes valgrind exit with 99
// or write to standard error, and either fails the row.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_scenarios.h"

namespace tavrel::test {
namespace {

std::vector<ConsoleScenario> checkedScenarios() {
    const std::vector<std::string> chosen = {"BodyPrintedTwice", "RedirectFollowedThroughProxy",
                                             "TruncatedBody", "RefusedProxyPort", "GarbagePeer"};
    std::vector<ConsoleScenario> rows;
    for (ConsoleScenario &row : coreScenarios()) {
        if (std::find(chosen.begin(), chosen.end(), row.name) == chosen.end())
            continue;
        row.bound = std::chrono::milliseconds(120000);  // memcheck runs the program ~20x slower
        rows.push_back(std::move(row));
    }
    return rows;
}

class Memcheck : public testing::TestWithParam<ConsoleScenario> {};

TEST_P(Memcheck, CleanUnderValgrind) {
    const std::vector<std::string> valgrind = {TAVREL_VALGRIND,
                                               "--error-exitcode=99",
                                               "--leak-check=full",
                                               "--errors-for-leak-kinds=definite,indirect",
                                               "--show-leak-kinds=definite,indirect",
                                               "-q"};
    runConsoleScenario(GetParam(), TAVREL_BINARY, valgrind);
}

INSTANTIATE_TEST_SUITE_P(Console, Memcheck, testing::ValuesIn(checkedScenarios()), ScenarioName());

}  // namespace
}  // namespace tavrel::test
