// Runs the built tavrel program the way a user would, with its fixed URL fetched through a proxy
// that the test chooses (the program uses the platform's default proxy settings, which on POSIX
// are the proxy environment variables). Every other proxy variable is removed, so the only way
// out of the child is the proxy given here.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "e2e/process_runner.h"
#include "process/scoped_environment.h"

namespace tavrel::test {

struct ConsoleRun {
    std::string program;                 // path of the binary
    std::string httpProxy;               // value of http_proxy for the child
    std::vector<std::string> arguments;  // after the program name
    std::vector<std::string> wrapper;    // a command that runs the program, e.g. valgrind
    std::vector<std::string> extraEnvironment;
    std::chrono::milliseconds bound{20000};
    Capture capture = Capture::Pipes;
};

inline ProcessResult runConsoleProgram(const ConsoleRun &run) {
    std::vector<std::string> argv = run.wrapper;
    argv.push_back(run.program);
    argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> added = run.extraEnvironment;
    added.push_back("http_proxy=" + run.httpProxy);
    return runProcess(std::move(argv), environmentWith(proxyVariables(), added), run.bound,
                      run.capture);
}

}  // namespace tavrel::test
