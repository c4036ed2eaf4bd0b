// Whether a console program's run under Wine ended without an outcome of the program's own: the
// Wine process lost its link to the wineserver ("wine client error:…" on standard error) before
// the program printed anything. Such a run says nothing about the program and may be started
// once more (runConsoleScenario's restartWhen); every other run is the program's outcome, and is
// checked as it is, whatever Wine printed beside it.
#pragma once

#include <string>
#include <string_view>

#include "e2e/process_runner.h"

namespace tavrel::test {

// The first "wine client error:" line of a run that ended by itself, not with status 0, with
// nothing on standard output and nothing on standard error but such lines; empty for any other
// run: one that succeeded, printed anything else, or was stopped at its bound.
inline std::string wineServerLostBeforeAnyOutput(const ProcessResult &result) {
    constexpr std::string_view kLost = "wine client error:";
    if (!result.started || result.timedOut || result.exitedWith(0) || !result.out.empty())
        return "";
    std::string first;
    std::string_view rest = result.err;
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

}  // namespace tavrel::test
