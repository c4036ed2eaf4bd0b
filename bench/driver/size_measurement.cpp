/*
 * Measures one body size for tavrel, curl and the two floors. MeasureSize sets the server's body
 * size, sends each contender through WarmUp, and then calls Measure round by round, collecting
 * samples and the ratios within a round. Both helpers prime memory just before RunChild and use
 * Describe to turn a result into a problem text, where an empty string means success. BodyCheck
 * takes part in the warm-up alone, so comparing bytes does not burden the timed runs.
 */
#include "size_measurement.h"

#include <cstdio>

#include "memory_priming.h"
#include "options.h"

namespace tavrel::bench {
namespace {

// Checks that a child's standard output is the body `copies` times over, back to back.
class BodyCheck {
  public:
    BodyCheck(size_t bodyBytes, size_t copies) : bodyBytes_(bodyBytes), copies_(copies) {}

    // Output arrives in pieces, so `seen_` carries the position across calls. With a 3-byte body
    // and 2 copies, offset 4 must equal body byte 1, and offset 6 is already too much. The test
    // for an empty body comes first because it guards the modulo.
    void consume(const char *bytes, size_t count) {
        for (size_t i = 0; i < count && mismatchAt_ == kNone; ++i) {
            const size_t offset = seen_ + i;
            if (bodyBytes_ == 0 || offset >= bodyBytes_ * copies_ ||
                bytes[i] != BodyByte(offset % bodyBytes_)) {
                mismatchAt_ = offset;
            }
        }
        // Counts on after a mismatch too, although the bytes are no longer compared.
        seen_ += count;
    }

    // "" when the output was exactly as expected.
    std::string problem() const {
        if (mismatchAt_ != kNone) {
            return "output differs from the body at byte " + std::to_string(mismatchAt_);
        }
        if (seen_ != bodyBytes_ * copies_) {
            return "wrote " + std::to_string(seen_) + " bytes, expected " +
                   std::to_string(bodyBytes_ * copies_);
        }
        return "";
    }

  private:
    static constexpr size_t kNone = ~size_t{0};
    size_t bodyBytes_;
    size_t copies_;
    size_t seen_ = 0;
    size_t mismatchAt_ = kNone;
};

void Prime(const Contenders &contenders, size_t bodyBytes) {
    if (contenders.primeMemory) {
        TouchAndRelease(PrimingBytes(bodyBytes));
    }
}

std::string Describe(const ChildResult &result) {
    if (!result.ran) {
        return result.failure;
    }
    return result.exitStatus == 0 ? "" : "exit status " + std::to_string(result.exitStatus);
}

// The untimed first run: starts the program, fills the page cache with it, and, when `copies`
// is not 0, checks what it writes.
std::string WarmUp(const ChildCommand &command, const Contenders &contenders, size_t bodyBytes,
                   size_t copies) {
    const auto bound = contenders.bound;
    Prime(contenders, bodyBytes);
    if (copies == 0) {
        return Describe(RunChild(command, bound));
    }
    BodyCheck check(bodyBytes, copies);
    const ChildResult result =
        RunChild(command, bound, [&check](const char *b, size_t n) { check.consume(b, n); });
    const std::string problem = Describe(result);
    // A failed child is reported ahead of its output, which is probably cut short as a
    // consequence.
    return problem.empty() ? check.problem() : problem;
}

// One timed run; false (and the problem recorded) when it failed.
bool Measure(const ChildCommand &command, const Contenders &contenders, size_t bodyBytes,
             Samples &samples, double &seconds) {
    Prime(contenders, bodyBytes);
    const ChildResult result = RunChild(command, contenders.bound);
    const std::string problem = Describe(result);
    if (!problem.empty()) {
        // Earlier samples stay in place; a later failure replaces the text of an earlier one.
        samples.problem = problem;
        return false;
    }
    // The three vectors grow together, so index i in each belongs to the same run.
    samples.seconds.push_back(result.seconds);
    samples.maxRssKiB.push_back(result.maxRssKiB);
    samples.minorFaults.push_back(result.minorFaults);
    seconds = result.seconds;
    return true;
}

}  // namespace

SizeMeasurement MeasureSize(BodyServer &server, const Contenders &contenders, size_t bodyBytes,
                            int rounds) {
    SizeMeasurement m;
    m.bodyBytes = bodyBytes;
    // Has to precede the warm-ups, which already fetch and check a body of this size.
    server.setBodySize(bodyBytes);
    std::fprintf(stderr, "bench: %s: warming up\n", SizeLabel(bodyBytes).c_str());

    // bench_floor HOST PORT BODY_BYTES MODE: the size goes in front of the mode.
    auto floorFor = [bodyBytes](ChildCommand command) {
        // Needs the mode as the last argument: HOST PORT huge becomes HOST PORT 1024 huge. The
        // command is taken by value, so the contender's own copy stays free of the size for the
        // next call.
        command.args.insert(command.args.end() - 1, std::to_string(bodyBytes));
        return command;
    };
    const ChildCommand floor = floorFor(contenders.floor);
    const ChildCommand hugeFloor = floorFor(contenders.hugeFloor);

    bool runTavrel = !contenders.tavrel.path.empty();
    if (!runTavrel) {
        m.tavrel.problem = "not built";
    } else {
        // tavrel is expected to write the body twice, curl once; the floors pass 0 and go
        // unchecked.
        m.tavrel.problem = WarmUp(contenders.tavrel, contenders, bodyBytes, 2);
        runTavrel = m.tavrel.problem.empty();
    }
    m.curl.problem = WarmUp(contenders.curl, contenders, bodyBytes, 1);
    const bool runCurl = m.curl.problem.empty();
    m.floor.problem = WarmUp(floor, contenders, bodyBytes, 0);
    m.hugeFloor.problem = WarmUp(hugeFloor, contenders, bodyBytes, 0);

    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "bench: %s: round %d of %d\n", SizeLabel(bodyBytes).c_str(), round + 1,
                     rounds);
        double tavrelSeconds = 0, curlSeconds = 0, floorSeconds = 0, hugeFloorSeconds = 0;
        // Reset in each round, so a run that failed or was left out adds no ratio from stale
        // times.
        bool tavrelOk = false, curlOk = false;
        for (int turn = 0; turn < 2; ++turn) {
            // Round 0 runs tavrel in turn 0 and curl in turn 1; round 1 runs curl first. Neither
            // keeps the advantage of a fixed place.
            if ((turn == round % 2) && runTavrel) {
                tavrelOk =
                    Measure(contenders.tavrel, contenders, bodyBytes, m.tavrel, tavrelSeconds);
            } else if ((turn != round % 2) && runCurl) {
                curlOk = Measure(contenders.curl, contenders, bodyBytes, m.curl, curlSeconds);
            }
        }
        const bool floorOk = Measure(floor, contenders, bodyBytes, m.floor, floorSeconds);
        const bool hugeFloorOk =
            Measure(hugeFloor, contenders, bodyBytes, m.hugeFloor, hugeFloorSeconds);

        if (tavrelOk && curlOk) {
            // Both times come from the same round, so a slow drift of the machine largely cancels
            // out.
            m.tavrelOverCurl.push_back(tavrelSeconds / curlSeconds);
        }
        if (tavrelOk && floorOk) {
            m.tavrelOverFloor.push_back(tavrelSeconds / floorSeconds);
        }
        if (tavrelOk && hugeFloorOk) {
            m.tavrelOverHugeFloor.push_back(tavrelSeconds / hugeFloorSeconds);
        }
    }
    return m;
}

}  // namespace tavrel::bench
