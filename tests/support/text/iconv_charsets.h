// The character set names that the machine's iconv knows, as `iconv -l` lists them: every
// alias on its own.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "e2e/process_runner.h"

namespace tavrel::test {

// Names separated by commas, spaces or line breaks, each ended by "//" (what `iconv -l` prints
// to a terminal or a pipe), in the order listed.
inline std::vector<std::string> parseIconvList(const std::string &listing) {
    std::vector<std::string> names;
    std::string name;
    auto finish = [&] {
        while (!name.empty() && name.back() == '/') {
            name.pop_back();
        }
        if (!name.empty()) {
            names.push_back(name);
        }
        name.clear();
    };
    for (char c : listing) {
        if (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            finish();
        } else {
            name.push_back(c);
        }
    }
    finish();
    return names;
}

// Empty when `iconv -l` cannot be run or fails (within 10 s).
inline std::vector<std::string> iconvCharsetNames() {
    const ProcessResult listed =
        runProcess({"iconv", "-l"}, environmentWith({}, {}), std::chrono::seconds(10));
    if (!listed.exitedWith(0)) {
        return {};
    }
    return parseIconvList(listed.out);
}

}  // namespace tavrel::test
