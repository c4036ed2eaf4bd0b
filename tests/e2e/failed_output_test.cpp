// Standard output that cannot be written: the program says so in one line on standard error
// and still exits with 0; a reader that went away is not told of.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "core_scenarios.h"

namespace tavrel::test {
namespace {

struct FailedOutputRow {
    std::string name;
    Capture output;
    bool refusedProxy;               // the outcome is the platform's failure text, not a page
    size_t bodyBytes;                // the page's size, when there is one
    std::string stderrOut;           // standard error, exactly
    bool pipeSignalIgnored = false;  // started with SIGPIPE ignored, so a write gets EPIPE
};

void PrintTo(const FailedOutputRow &row, std::ostream *out) {
    *out << row.name;
}

class FailedOutput : public testing::TestWithParam<FailedOutputRow> {};

TEST_P(FailedOutput, ToldOnceOnStandardErrorWithStatusZero) {
    const FailedOutputRow &row = GetParam();
    ScriptedServer server;
    server.route("/", Reply::withLength(200, std::string(row.bodyBytes, 'p')));
    ClosedPort closedPort;
    ConsoleRun run;
    run.program = TAVREL_BINARY;
    run.httpProxy = row.refusedProxy ? closedPort.url() : server.proxyUrl();
    run.capture = row.output;
    if (row.pipeSignalIgnored)
        run.wrapper = {"/bin/sh", "-c", "trap '' PIPE; exec \"$0\""};
    ProcessResult result = runConsoleProgram(run);
    EXPECT_EQ(result.err, row.stderrOut);
    if (row.output == Capture::ErrorOnlyOutputReaderGone && !row.pipeSignalIgnored) {
        // Where SIGPIPE keeps its default, the write ends the program, silently, as it does
        // any console tool in a pipeline.
        EXPECT_TRUE(result.exitedWith(0) || result.terminatingSignal == SIGPIPE)
            << result.describe();
    } else {
        EXPECT_TRUE(result.exitedWith(0)) << result.describe();
    }
    if (!row.refusedProxy && row.output == Capture::ErrorOnlyOutputClosed) {
        // Nothing of the page went anywhere else: the proxy saw the one request and no more.
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].body, "");
    }
}

const std::string kFull = "tavrel: standard output: No space left on device\n";
const std::string kClosed = "tavrel: standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    Console, FailedOutput,
    testing::Values(
        FailedOutputRow{"SmallPageToFullDevice", Capture::ErrorOnlyOutputFull, false, 100, kFull},
        // Larger than any stream buffer: the page's writes fail as they are made.
        FailedOutputRow{"LargePageToFullDevice", Capture::ErrorOnlyOutputFull, false, 3u << 20,
                        kFull},
        FailedOutputRow{"FailureTextToFullDevice", Capture::ErrorOnlyOutputFull, true, 0, kFull},
        FailedOutputRow{"PageToClosedOutput", Capture::ErrorOnlyOutputClosed, false, 100, kClosed},
        FailedOutputRow{"FailureTextToClosedOutput", Capture::ErrorOnlyOutputClosed, true, 0,
                        kClosed},
        FailedOutputRow{"PageToGoneReader", Capture::ErrorOnlyOutputReaderGone, false, 3u << 20,
                        ""},
        FailedOutputRow{"PageToGoneReaderPipeSignalIgnored", Capture::ErrorOnlyOutputReaderGone,
                        false, 100, "", true}),
    [](const testing::TestParamInfo<FailedOutputRow> &info) { return info.param.name; });

}  // namespace
}  // namespace tavrel::test
