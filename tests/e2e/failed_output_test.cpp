// Standard output that cannot be written, for the Linux program (failed_output_scenarios.h).
#include <gtest/gtest.h>

#include "failed_output_scenarios.h"

namespace tavrel::test {
namespace {

class FailedOutput : public testing::TestWithParam<FailedOutputRow> {};

TEST_P(FailedOutput, ToldOnceOnStandardErrorWithStatusZero) {
    runFailedOutputRow(GetParam(), TAVREL_BINARY);
}

INSTANTIATE_TEST_SUITE_P(Console, FailedOutput, testing::ValuesIn(failedOutputRows()),
                         FailedOutputRowName());

}  // namespace
}  // namespace tavrel::test
