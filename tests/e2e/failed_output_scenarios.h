// Standard output that cannot be written, one row each: the program says so in one line on
// standard error and still exits with 0; a reader that went away is not told of. Shared by the
// Linux program's tests and the Windows build's under Wine.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "core_scenarios.h"

namespace tavrel::test {

struct FailedOutputRow {
    std::string name;
    Capture output;
    bool refusedProxy;               // the outcome is the platform's failure text, not a page
    size_t bodyBytes;                // the page's size, when there is one
    std::string stderrOut;           // standard error, exactly
    bool pipeSignalIgnored = false;  // started with SIGPIPE ignored, so a write gets EPIPE
};

inline void PrintTo(const FailedOutputRow &row, std::ostream *out) {
    *out << row.name;
}

inline std::vector<FailedOutputRow> failedOutputRows() {
    const std::string full = "tavrel: standard output: No space left on device\n";
    const std::string closed = "tavrel: standard output: Bad file descriptor\n";
    return {
        {"SmallPageToFullDevice", Capture::ErrorOnlyOutputFull, false, 100, full},
        // Larger than any stream buffer: the page's writes fail as they are made.
        {"LargePageToFullDevice", Capture::ErrorOnlyOutputFull, false, 3u << 20, full},
        {"FailureTextToFullDevice", Capture::ErrorOnlyOutputFull, true, 0, full},
        {"PageToClosedOutput", Capture::ErrorOnlyOutputClosed, false, 100, closed},
        {"FailureTextToClosedOutput", Capture::ErrorOnlyOutputClosed, true, 0, closed},
        {"PageToGoneReader", Capture::ErrorOnlyOutputReaderGone, false, 3u << 20, ""},
        {"PageToGoneReaderPipeSignalIgnored", Capture::ErrorOnlyOutputReaderGone, false, 100, "",
         true},
    };
}

struct FailedOutputRowName {
    std::string operator()(const testing::TestParamInfo<FailedOutputRow> &info) const {
        return info.param.name;
    }
};

// Runs the row against `program`, under `wrapper` (e.g. Wine's launcher) if given; the line on
// standard error ends in `lineEnd` (CR LF from a Windows program: its streams are in text mode).
inline void runFailedOutputRow(const FailedOutputRow &row, const std::string &program,
                               const std::vector<std::string> &wrapper = {},
                               const std::string &lineEnd = "\n") {
    ScriptedServer server;
    server.route("/", Reply::withLength(200, std::string(row.bodyBytes, 'p')));
    ClosedPort closedPort;
    ConsoleRun run;
    run.program = program;
    run.httpProxy = row.refusedProxy ? closedPort.url() : server.proxyUrl();
    run.capture = row.output;
    run.wrapper = wrapper;
    if (row.pipeSignalIgnored)
        run.wrapper.insert(run.wrapper.begin(),
                           {"/bin/sh", "-c", "trap '' PIPE; exec \"$0\" \"$@\""});
    ProcessResult result = runConsoleProgram(run);
    std::string expected = row.stderrOut;
    if (!expected.empty())
        expected.replace(expected.size() - 1, 1, lineEnd);
    EXPECT_EQ(result.err, expected);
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
        std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].body, "");
    }
}

}  // namespace tavrel::test
