// The driver's command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::bench {

struct Options {
    std::string tavrel;                   // the program under test
    std::string floor;                    // bench_floor
    std::string curl;                     // the reference client
    std::vector<size_t> sizes;            // body sizes in bytes, in the order measured
    int runs = 7;                         // measured rounds per size ...
    int runsLarge = 5;                    // ... and for sizes of 256 MiB and more
    std::optional<std::string> tunables;  // GLIBC_TUNABLES for tavrel and the floors
    bool hugeFloorInTargets = true;       // judge against the huge-page floor, not the plain one
    bool primeMemory = true;              // touch and free memory before each run
    std::string dataPath;                 // where to write the medians for a plot; "": nowhere
    int boundSeconds = 120;               // per child; with `serve`, the serving time
    std::optional<size_t> serve;          // only serve this body size, for profiling by hand
};

// Parses argv; on a usage error prints why and the usage to stderr and returns nothing.
std::optional<Options> ParseOptions(int argc, char **argv);

// "1 KiB", "32 MiB", or a byte count.
std::string SizeLabel(size_t bytes);

}  // namespace tavrel::bench
