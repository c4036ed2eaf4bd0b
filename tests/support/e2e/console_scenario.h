// One row of a console test table: what the scripted peer does, how the program is started, and
// every standard output that is right for it (more than one only where the order of two events
// on the wire is genuinely open, e.g. whether a peer's close lands before or after the request
// is written). The check is always the same: the program ends by itself within the bound, exits
// with status 0, writes nothing to standard error, and writes exactly one of the outputs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/console_program.h"
#include "e2e/outcome_text.h"
#include "network/loopback_ports.h"
#include "server/scripted_server.h"

namespace tavrel::test {

struct ConsoleScenario {
    enum class Proxy {
        Server,      // http_proxy is the scripted server
        ClosedPort,  // http_proxy is a loopback port that refuses connections
    };

    ConsoleScenario(std::string rowName, std::function<void(ScriptedServer &)> serverScript,
                    std::vector<std::string> allowedOutputs)
        : name(std::move(rowName)),
          script(std::move(serverScript)),
          outputs(std::move(allowedOutputs)) {}

    // Points http_proxy at a refusing port, with `userInfo` (e.g. "user:secret@") in the URL.
    ConsoleScenario &throughClosedPort(std::string userInfo = "") {
        proxy = Proxy::ClosedPort;
        proxyUserInfo = std::move(userInfo);
        return *this;
    }
    ConsoleScenario &withArguments(std::vector<std::string> values) {
        arguments = std::move(values);
        return *this;
    }
    // Adds "NAME=value" entries to the program's environment.
    ConsoleScenario &withEnvironment(std::vector<std::string> entries) {
        environment = std::move(entries);
        return *this;
    }
    ConsoleScenario &withBound(std::chrono::milliseconds value) {
        bound = value;
        return *this;
    }
    ConsoleScenario &checking(std::function<void(const ScriptedServer &)> check) {
        checkServer = std::move(check);
        return *this;
    }

    std::string name;  // a gtest name: letters, digits and underscores
    std::function<void(ScriptedServer &)> script;
    std::vector<std::string> outputs;  // standard output must equal one of these
    Proxy proxy = Proxy::Server;
    std::string proxyUserInfo;  // put before the proxy's host
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::chrono::milliseconds bound{20000};
    // For a platform known to wait on where the documented one gives up: a program still
    // running at the bound is then stopped, and must have printed nothing.
    bool mayOutlastBound = false;
    // Further checks on what the server received, run after the program has ended.
    std::function<void(const ScriptedServer &)> checkServer;
};

inline std::string twice(const std::string &text) {
    return text + text;
}

// Runs the scenario against `program`, optionally under `wrapper`, and reports every deviation
// through gtest. Returns the process result for further checks. A first run that `restartWhen`
// names a failure of the machinery around the program, one that left no outcome of the program
// (e.g. wine/lost_wine_server.h), is started once more, with a fresh server: a line
// "[ restarted ] NAME: WHY" says so, followed by the first run's status and output, and the
// second run is checked. A run that the program ended is always checked, never restarted. A run
// that `judgeWhen` names completed with nothing on standard error but the wrapper's own lines
// (e.g. Wine's, as the process ended): its standard error is not held to the program's empty
// one, a line "[ judged by its result ] NAME: WHY" says so, and everything else is checked.
inline ProcessResult runConsoleScenario(
    const ConsoleScenario &scenario, const std::string &program,
    const std::vector<std::string> &wrapper = {}, Capture capture = Capture::Pipes,
    const std::function<std::string(const ProcessResult &)> &restartWhen = {},
    const std::function<std::string(const ProcessResult &)> &judgeWhen = {}) {
    for (int attempt = 1;; ++attempt) {
        ScriptedServer server;
        scenario.script(server);
        ClosedPort closedPort;

        ConsoleRun run;
        run.program = program;
        run.arguments = scenario.arguments;
        run.extraEnvironment = scenario.environment;
        run.wrapper = wrapper;
        run.bound = scenario.bound;
        run.capture = capture;
        if (scenario.proxy == ConsoleScenario::Proxy::ClosedPort) {
            run.httpProxy = closedPort.url(scenario.proxyUserInfo);
        } else {
            std::string proxy = server.proxyUrl();
            run.httpProxy = proxy.insert(std::string("http://").size(), scenario.proxyUserInfo);
        }

        ProcessResult result = runConsoleProgram(run);
        if (attempt == 1 && restartWhen) {
            const std::string why = restartWhen(result);
            if (!why.empty()) {
                std::cout << "[ restarted ] " << scenario.name << ": " << why << "\n"
                          << "  first run: " << result.describe() << "\n  first run's stdout: \""
                          << printable(result.out) << "\"\n  first run's stderr: \""
                          << printable(result.err) << "\"" << std::endl;
                continue;
            }
        }
        if (scenario.mayOutlastBound && result.timedOut) {
            EXPECT_EQ(result.out, "") << "stopped at the bound";
            return result;
        }
        EXPECT_TRUE(result.exitedWith(0)) << result.describe() << "\nstderr: " << result.err;
        const std::string judged = judgeWhen ? judgeWhen(result) : std::string();
        if (judged.empty()) {
            EXPECT_EQ(result.err, "") << "standard error must stay empty";
        } else {
            std::cout << "[ judged by its result ] " << scenario.name << ": " << judged
                      << std::endl;
        }
        bool expected = std::find(scenario.outputs.begin(), scenario.outputs.end(), result.out) !=
                        scenario.outputs.end();
        std::string allowed;
        for (const std::string &output : scenario.outputs)
            allowed += "\n  \"" + printable(output) + "\"";
        EXPECT_TRUE(expected) << "stdout: \"" << printable(result.out) << "\"\nallowed:" << allowed
                              << "\n(" << result.describe() << ")";
        if (scenario.checkServer)
            scenario.checkServer(server);
        return result;
    }
}

// Test names for INSTANTIATE_TEST_SUITE_P.
struct ScenarioName {
    std::string operator()(const testing::TestParamInfo<ConsoleScenario> &info) const {
        return info.param.name;
    }
};

inline void PrintTo(const ConsoleScenario &scenario, std::ostream *out) {
    *out << scenario.name;
}

}  // namespace tavrel::test
