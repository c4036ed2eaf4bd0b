// Whether a console program's run under Wine carries Wine's own failure beside it: the Wine
// process lost its link to the wineserver ("wine client error:…" on standard error).
// - Before the program printed anything, such a run says nothing about the program and may be
//   started once more (runConsoleScenario's restartWhen).
// - After the program completed (status 0), the lines are Wine's, printed as the process ended:
//   the run is judged by what the program printed (runConsoleScenario's judgeWhen).
// Every other run is the program's outcome, and is checked as it is, whatever Wine printed
// beside it.
#pragma once

#include <string>
#include <string_view>

#include "e2e/process_runner.h"

namespace tavrel::test {

// The first "wine client error:" line of `err` when it holds nothing but such lines (and blank
// ones); empty otherwise.
inline std::string onlyWineServerLost(std::string_view err) {
    constexpr std::string_view kLost = "wine client error:";
    std::string first;
    std::string_view rest = err;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (!line.starts_with(kLost))
            return "";
        if (first.empty())
            first = line;
    }
    return first;
}

// The first "wine client error:" line of a run that ended by itself, not with status 0, with
// nothing on standard output and nothing on standard error but such lines; empty for any other
// run: one that succeeded, printed anything else, or was stopped at its bound.
inline std::string wineServerLostBeforeAnyOutput(const ProcessResult &result) {
    if (!result.started || result.timedOut || result.exitedWith(0) || !result.out.empty())
        return "";
    return onlyWineServerLost(result.err);
}

// The first "wine client error:" line of a run that ended by itself with status 0 and nothing on
// standard error but such lines; empty for any other run. What it printed is still checked.
inline std::string wineServerLostAfterSuccess(const ProcessResult &result) {
    if (!result.started || result.timedOut || !result.exitedWith(0))
        return "";
    return onlyWineServerLost(result.err);
}

}  // namespace tavrel::test
