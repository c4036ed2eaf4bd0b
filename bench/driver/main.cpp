// bench_driver: tavrel against curl and against the floor of its data model.
//
// One loopback server serves every body size in turn. For each size, tavrel (fetching its fixed
// URL through http_proxy pointed at the server), curl (the same URL through the same proxy)
// and bench_floor (plain and huge pages) each run once untimed, with tavrel's and curl's output
// checked, and then for several rounds, tavrel and curl swapping places every round; before
// every run the driver touches and frees more memory than the run will take (memory_priming.h).
// The report goes to standard output (and the medians to --data for a plot); progress to
// standard error. The exit status is 0 whatever the targets say; 2 means the benchmark itself
// could not run.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "body_server.h"
#include "huge_pages.h"
#include "memory_priming.h"
#include "options.h"
#include "plot_data.h"
#include "report.h"
#include "size_measurement.h"

extern char **environ;

namespace tavrel::bench {
namespace {

constexpr size_t kLargeBody = size_t{256} << 20;

bool IsProxyVariable(const std::string &entry) {
    static const char *const kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const char *name : kNames) {
        const size_t length = std::strlen(name);
        if (entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '=') {
            return true;
        }
    }
    return false;
}

// This process's environment with every proxy setting replaced by the benchmark's server, and
// GLIBC_TUNABLES replaced when `tunables` is given.
std::vector<std::string> ChildEnvironment(uint16_t port,
                                          const std::optional<std::string> &tunables) {
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (IsProxyVariable(text) || (tunables && text.rfind("GLIBC_TUNABLES=", 0) == 0)) {
            continue;
        }
        env.push_back(text);
    }
    env.push_back("http_proxy=http://127.0.0.1:" + std::to_string(port));
    if (tunables) {
        env.push_back("GLIBC_TUNABLES=" + *tunables);
    }
    return env;
}

bool Executable(const std::string &path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// Serves one body size for runs by hand (perf, valgrind) until standard input ends or the
// bound passes.
int Serve(const Options &options) {
    BodyServer server;
    server.setBodySize(*options.serve);
    std::printf("http_proxy=http://127.0.0.1:%u\n", server.port());
    std::printf("bench_floor: %s 127.0.0.1 %u %zu normal|huge\n", options.floor.c_str(),
                server.port(), *options.serve);
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char byte;
    while (poll(&input, 1, options.boundSeconds * 1000) > 0 && read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

int Run(const Options &options) {
    if (options.serve) {
        return Serve(options);
    }
    for (const auto &[name, path] :
         {std::pair{"curl", &options.curl}, std::pair{"bench_floor", &options.floor}}) {
        if (!Executable(*path)) {
            std::fprintf(stderr, "bench_driver: %s not found (%s)\n", name,
                         path->empty() ? "not on PATH" : path->c_str());
            return 2;
        }
    }
    BodyServer server;
    const std::string port = std::to_string(server.port());

    Contenders contenders;
    contenders.bound = std::chrono::seconds(options.boundSeconds);
    contenders.primeMemory = options.primeMemory;
    const auto reference = ChildEnvironment(server.port(), std::nullopt);
    const auto tuned = ChildEnvironment(server.port(), options.tunables);
    if (Executable(options.tavrel)) {
        contenders.tavrel = {options.tavrel, {}, tuned};
    }
    // -q: no ~/.curlrc; -s: no progress meter; the body goes to standard output, like tavrel's.
    contenders.curl = {options.curl, {"-q", "-s", "http://www.example.com/"}, reference};
    contenders.floor = {options.floor, {"127.0.0.1", port, "normal"}, tuned};
    contenders.hugeFloor = {options.floor, {"127.0.0.1", port, "huge"}, tuned};

    std::printf("tavrel:    %s%s\n", options.tavrel.c_str(),
                contenders.tavrel.path.empty() ? " (not built)" : "");
    std::printf("curl:      %s\n", options.curl.c_str());
    std::printf("floor:     %s\n", options.floor.c_str());
    std::printf("tunables:  %s\n",
                options.tunables ? options.tunables->c_str() : "(inherited environment)");
    std::printf("rounds:    %d per size, %d from 256 MiB on, after one untimed check\n",
                options.runs, options.runsLarge);
    const HugePageSetting thp = ReadHugePageSetting();
    std::printf("THP:       enabled=%s, defrag=%s%s%s\n", thp.enabled.c_str(), thp.defrag.c_str(),
                thp.unreadable.empty() ? "" : ": ", thp.unreadable.c_str());
    std::printf("targets:   against %s\n",
                options.hugeFloorInTargets ? "the floor on huge pages" : "the plain floor");
    if (options.primeMemory) {
        std::printf("memory:    7 x body + 64 MiB touched and freed before every run\n");
    } else {
        std::printf("memory:    no priming before the runs (--no-priming)\n");
    }
    if (thp.enabled == "never") {
        std::printf(
            "note:      transparent huge pages are off (never): every program runs on\n"
            "           ordinary pages, the floor THP equals the plain floor, and the\n"
            "           targets are judged against it all the same\n");
    }
    std::printf("\n");
    std::fflush(stdout);

    std::vector<SizeMeasurement> measurements;
    for (const size_t size : options.sizes) {
        const int rounds = size >= kLargeBody ? options.runsLarge : options.runs;
        measurements.push_back(MeasureSize(server, contenders, size, rounds));
    }
    PrintTable(measurements);
    PrintTargets(measurements, options);
    if (!options.dataPath.empty()) {
        WritePlotData(measurements, options.dataPath);  // says so on standard error if not
    }
    return 0;
}

}  // namespace
}  // namespace tavrel::bench

int main(int argc, char **argv) {
    const auto options = tavrel::bench::ParseOptions(argc, argv);
    if (!options) {
        return 2;
    }
    try {
        return tavrel::bench::Run(*options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_driver: %s\n", error.what());
        return 2;
    }
}
