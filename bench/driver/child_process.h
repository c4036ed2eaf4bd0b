// Runs one program as a measured child: fork, exec, and wait4, timed with the monotonic clock
// from just before the fork to the return of wait4, with the child's own resource usage.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tavrel::bench {

struct ChildCommand {
    std::string path;               // absolute path of the program
    std::vector<std::string> args;  // argv[1..]
    std::vector<std::string> env;   // the complete environment, "NAME=value"
};

struct ChildResult {
    bool ran = false;      // started and exited normally within the bound
    int exitStatus = -1;   // when `ran`
    double seconds = 0;    // wall time
    long maxRssKiB = 0;    // peak resident memory of the child
    long minorFaults = 0;  // page faults served without I/O (ru_minflt)
    std::string failure;   // why not `ran`, for the report
};

// Receives the child's standard output, block by block, in order.
using OutputSink = std::function<void(const char *bytes, size_t count)>;

// Runs `command` with standard input from /dev/null and standard output to /dev/null, or to
// `sink` when one is given (the time is then not representative). A child still running after
// `bound` is killed and reported as a failure.
ChildResult RunChild(const ChildCommand &command, std::chrono::seconds bound,
                     const OutputSink &sink = {});

// The absolute path of `name` found in PATH, or "" when there is none.
std::string FindInPath(const std::string &name);

}  // namespace tavrel::bench
