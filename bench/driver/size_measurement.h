// One body size measured: the contenders run in alternating order, round after round, all
// fetching from the same server.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "body_server.h"
#include "child_process.h"

namespace tavrel::bench {

struct Contenders {
    ChildCommand tavrel;  // path empty: not built, not measured
    ChildCommand curl;
    ChildCommand floor;      // bench_floor, allocator's own pages; BODY_BYTES filled in per size
    ChildCommand hugeFloor;  // bench_floor with huge pages
    std::chrono::seconds bound{120};
    bool primeMemory = true;  // TouchAndRelease before every run (memory_priming.h)
};

struct Samples {
    std::vector<double> seconds;  // one per successful run
    std::vector<long> maxRssKiB;
    std::vector<long> minorFaults;
    std::string problem;  // "" when every run (and the output check) succeeded
};

struct SizeMeasurement {
    size_t bodyBytes = 0;
    Samples tavrel, curl, floor, hugeFloor;
    std::vector<double> tavrelOverCurl;       // per round
    std::vector<double> tavrelOverFloor;      // per round, the plain floor
    std::vector<double> tavrelOverHugeFloor;  // per round, the huge-page floor
};

// Serves `bodyBytes` from `server`, checks the output of tavrel and curl once (a warm-up that
// is not timed), then measures `rounds` rounds, tavrel and curl swapping places every round.
// Every run, the warm-up's included, starts right after the memory priming (unless it is off).
SizeMeasurement MeasureSize(BodyServer &server, const Contenders &contenders, size_t bodyBytes,
                            int rounds);

}  // namespace tavrel::bench
