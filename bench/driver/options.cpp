/*
 * Turns the command line into an Options value, or prints the reason with the usage text and
 * returns nullopt. ParseOptions sets defaults first and then applies the arguments from left to
 * right, so a repeated option keeps its last value. The small parsers print nothing and signal bad
 * text with nullopt; ParseOptions does the reporting and stops at the first error. SizeLabel works
 * the other way, from a byte count to text.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"

#ifndef TAVREL_BENCH_PROGRAM
#define TAVREL_BENCH_PROGRAM ""
#endif
#ifndef TAVREL_BENCH_FLOOR
#define TAVREL_BENCH_FLOOR ""
#endif

namespace tavrel::bench {
namespace {

const char kUsage[] =
    "usage: bench_driver [options]\n"
    "  --tavrel PATH        program under test (default: the build's tavrel)\n"
    "  --floor PATH         floor program (default: the build's bench_floor)\n"
    "  --curl PATH          reference client (default: curl from PATH)\n"
    "  --sizes LIST         body sizes, e.g. 1K,1M,32M,64M,256M (the default)\n"
    "  --runs N             measured rounds per size (default 7)\n"
    "  --runs-large N       measured rounds for sizes of 256 MiB and more (default 5)\n"
    "  --tunables STRING    GLIBC_TUNABLES for tavrel and the floors, e.g.\n"
    "                       glibc.malloc.hugetlb=1 or glibc.malloc.mmap_threshold=...\n"
    "  --plain-floor        judge the targets against the floor on ordinary pages\n"
    "  --huge-floor         judge them against the floor on huge pages (the default)\n"
    "  --no-priming         do not touch and free memory before each run\n"
    "  --data PATH          also write the medians to PATH, one line per size, for a plot\n"
    "  --bound SECONDS      time limit per child (default 120)\n"
    "  --serve SIZE         measure nothing: serve SIZE bytes, print the http_proxy value,\n"
    "                       and stop when standard input ends or after --bound seconds\n";

// "1K", "32M", "1G" or a plain byte count.
std::optional<size_t> ParseSize(const std::string &text) {
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // No digits were read, as with "" or "K".
    if (end == text.c_str()) {
        return std::nullopt;
    }
    // The suffix is all the text after the digits and must match exactly: "32M" gives 32 << 20 =
    // 33554432, while "32MB" and "32m" are refused.
    const std::string suffix(end);
    if (suffix.empty()) {
        return value;
    }
    if (suffix == "K") {
        return value << 10;
    }
    if (suffix == "M") {
        return value << 20;
    }
    if (suffix == "G") {
        return value << 30;
    }
    return std::nullopt;
}

std::optional<std::vector<size_t>> ParseSizes(const std::string &list) {
    std::vector<size_t> sizes;
    size_t begin = 0;
    // The <= lets a trailing comma produce one last empty item, which ParseSize refuses. "1K," and
    // "" therefore fail, and a returned list holds at least one size.
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::optional<size_t> size = ParseSize(list.substr(begin, end - begin));
        // The server's Content-Length and tavrel's 32-bit body counter both bound a body.
        if (!size || *size > (size_t{4} << 30) - 1) {
            // The largest size accepted is 4294967295, so "4095M" passes and "4G" does not. One
            // bad item rejects the whole list.
            return std::nullopt;
        }
        sizes.push_back(*size);
        begin = end + 1;
    }
    return sizes;
}

std::optional<int> ParseCount(const char *text) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The number must fill the whole text, so "7x" fails; empty text parses as 0 and fails the
    // lower limit. The upper limit also keeps a bound in seconds small enough to be multiplied by
    // 1000 in an int.
    if (*end != '\0' || value < 1 || value > 1000) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char **argv) {
    Options options;
    options.tavrel = TAVREL_BENCH_PROGRAM;
    options.floor = TAVREL_BENCH_FLOOR;
    options.curl = FindInPath("curl");
    options.sizes = {size_t{1} << 10, size_t{1} << 20, size_t{32} << 20, size_t{64} << 20,
                     size_t{256} << 20};

    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Options without a value are handled before the check for a following argument, so they
        // may stand last on the line.
        if (name == "--huge-floor" || name == "--plain-floor") {
            options.hugeFloorInTargets = name == "--huge-floor";
            continue;
        }
        if (name == "--no-priming") {
            options.primeMemory = false;
            continue;
        }
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            // Leaves the process with success here, since nullopt would make main return 2.
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_driver: %s needs a value\n%s", name.c_str(), kUsage);
            return std::nullopt;
        }
        // Steps over the value, so the loop does not read it as an option, even if it begins with
        // dashes.
        const char *value = argv[++i];
        bool valid = true;
        if (name == "--tavrel") {
            options.tavrel = value;
        } else if (name == "--floor") {
            options.floor = value;
        } else if (name == "--curl") {
            options.curl = value;
        } else if (name == "--sizes") {
            const auto sizes = ParseSizes(value);
            valid = sizes.has_value();
            // A failed parse keeps the earlier sizes here; `valid` then ends the parsing below.
            options.sizes = sizes.value_or(options.sizes);
        } else if (name == "--runs" || name == "--runs-large" || name == "--bound") {
            const auto count = ParseCount(value);
            valid = count.has_value();
            // Picks the field to set, so the three counts share one range check and one
            // assignment.
            int &target = name == "--runs"         ? options.runs
                          : name == "--runs-large" ? options.runsLarge
                                                   : options.boundSeconds;
            target = count.value_or(target);
        } else if (name == "--serve") {
            // Goes through the list parser to get the same size limit; "1K,1M" is refused because
            // only one size can be served.
            const auto sizes = ParseSizes(value);
            valid = sizes.has_value() && sizes->size() == 1;
            if (valid) {
                options.serve = sizes->front();
            }
        } else if (name == "--data") {
            options.dataPath = value;
        } else if (name == "--tunables") {
            options.tunables = value;
        } else {
            std::fprintf(stderr, "bench_driver: unknown option %s\n%s", name.c_str(), kUsage);
            return std::nullopt;
        }
        if (!valid) {
            std::fprintf(stderr, "bench_driver: bad value for %s: %s\n%s", name.c_str(), value,
                         kUsage);
            return std::nullopt;
        }
    }
    return options;
}

std::string SizeLabel(size_t bytes) {
    // Only exact multiples use the larger unit: 1572864 becomes "1536 KiB" and 1000 becomes "1000
    // B". The lower limit matters for 0, which divides evenly but should read "0 B".
    if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + " B";
}

}  // namespace tavrel::bench
