/*
 * Prints two summaries of the same measurements to standard output. PrintTable formats medians
 * through Time, Ratio, Memory and Faults, where an empty sample set becomes a dash, and then lists
 * the recorded problems. PrintTargets looks up fixed sizes with Find, asks Unusable whether the
 * samples will do, and goes on to Missing or Verdict. The limits stand both in the constants here
 * and as text in the printed targets, so a change to one needs the other.
 */
#include "report.h"

#include <cstdio>
#include <string>

#include "statistics.h"

namespace tavrel::bench {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The limits the program is held to, at the medians of one run.
constexpr double kLargeOverFloor = 1.4;     // 64, 256 MiB: tavrel <= 1.4 x the floor
// Affects the remark after the verdict, not PASS or FAIL.
constexpr double kLargeAim = 1.3;           // ... and what it aims at
constexpr double kSmallOverCurl = 1.15;     // 1 KiB: tavrel <= 1.15 x curl
constexpr double kSmallPeak = 16.0 * kMiB;  // 1 KiB: peak <= 16 MiB
constexpr double kLargeOverMedium = 8.8;    // tavrel(256 MiB) <= 8.8 x tavrel(32 MiB)
// Together with kMemoryAllowance this forms one limit: at 32 MiB it is 6.2 x 32 + 16 = 214.4 MiB.
// The fixed part carries small bodies, where 6.2 x 1 KiB is next to nothing.
constexpr double kMemoryPerBodyByte = 6.2;  // peak <= 6.2 x body + 16 MiB
constexpr double kMemoryAllowance = 16.0 * kMiB;

// Doubles as a marker: Unusable returns this text for a null measurement, and Missing compares
// against it to choose SKIP over FAIL. Another wording at either end would turn the skip into a
// failure.
const char kNotAskedFor[] = "size not in --sizes";

std::string Time(const Samples &samples) {
    if (samples.seconds.empty()) {
        return "-";
    }
    char text[32];
    const double seconds = Median(samples.seconds);
    if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    }
    return text;
}

// Takes the median of ratios formed round by round, which may differ from the quotient of the two
// medians in the same row. The time targets below use the quotient.
std::string Ratio(const std::vector<double> &ratios) {
    if (ratios.empty()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", Median(ratios));
    return text;
}

// An empty sample set would give 0, as Median does, and 0 would pass a peak limit, so callers
// check for samples first.
double PeakBytes(const Samples &samples) {
    return Median(samples.maxRssKiB) * 1024;
}

std::string Faults(const Samples &samples) {
    if (samples.minorFaults.empty()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", Median(samples.minorFaults));
    return text;
}

std::string Memory(const Samples &samples) {
    if (samples.maxRssKiB.empty()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", PeakBytes(samples) / kMiB);
    return text;
}

// Matches the exact byte count. The pointer refers into `measurements` and holds as long as that
// vector is unchanged; null means the size was not measured.
const SizeMeasurement *Find(const std::vector<SizeMeasurement> &measurements, size_t bytes) {
    for (const SizeMeasurement &m : measurements) {
        if (m.bodyBytes == bytes) {
            return &m;
        }
    }
    return nullptr;
}

void Verdict(bool pass, const std::string &what) {
    std::printf("  %s  %s\n", pass ? "PASS" : "FAIL", what.c_str());
}

// A target whose size was not asked for is skipped; one that could not be measured fails.
void Missing(const std::string &target, const std::string &why) {
    const bool skipped = why == kNotAskedFor;
    std::printf("  %s  %s: not measured (%s)\n", skipped ? "SKIP" : "FAIL", target.c_str(),
                why.c_str());
}

// A sample set that a target can use, or why not.
std::string Unusable(const SizeMeasurement *m, const Samples SizeMeasurement::*which,
                     const std::string &label) {
    if (m == nullptr) {
        return kNotAskedFor;
    }
    const Samples &samples = m->*which;
    // Decided by the samples, not by `problem`: a contender that failed in one round but succeeded
    // in another stays usable, and its problem appears in the notes under the table.
    if (samples.seconds.empty()) {
        return label + ": " + (samples.problem.empty() ? "no run" : samples.problem);
    }
    return "";
}

}  // namespace

void PrintTable(const std::vector<SizeMeasurement> &measurements) {
    std::printf(
        "Medians: wall time (fork to wait4); the per-round ratios of tavrel's time to\n"
        "curl's, to the plain floor's and to the huge-page floor's (THP); peak RSS\n"
        "(ru_maxrss, MiB); page faults (ru_minflt)\n\n");
    std::printf("%-8s %9s %9s %9s %9s %7s %7s %7s | %7s %6s %7s %7s | %7s %6s %7s %7s\n", "body",
                "tavrel", "curl", "floor", "fl THP", "t/curl", "t/floor", "t/THP", "tavrel", "curl",
                "floor", "fl THP", "tavrel", "curl", "floor", "fl THP");
    for (const SizeMeasurement &m : measurements) {
        std::printf("%-8s %9s %9s %9s %9s %7s %7s %7s | %7s %6s %7s %7s | %7s %6s %7s %7s\n",
                    SizeLabel(m.bodyBytes).c_str(), Time(m.tavrel).c_str(), Time(m.curl).c_str(),
                    Time(m.floor).c_str(), Time(m.hugeFloor).c_str(),
                    Ratio(m.tavrelOverCurl).c_str(), Ratio(m.tavrelOverFloor).c_str(),
                    Ratio(m.tavrelOverHugeFloor).c_str(), Memory(m.tavrel).c_str(),
                    Memory(m.curl).c_str(), Memory(m.floor).c_str(), Memory(m.hugeFloor).c_str(),
                    Faults(m.tavrel).c_str(), Faults(m.curl).c_str(), Faults(m.floor).c_str(),
                    Faults(m.hugeFloor).c_str());
    }
    // A second pass, so that the notes do not break up the table's rows. A note can belong to a
    // contender that has figures above, when just some of its runs failed.
    for (const SizeMeasurement &m : measurements) {
        const std::pair<const char *, const Samples *> all[] = {{"tavrel", &m.tavrel},
                                                                {"curl", &m.curl},
                                                                {"floor", &m.floor},
                                                                {"floor THP", &m.hugeFloor}};
        for (const auto &[name, samples] : all) {
            if (!samples->problem.empty()) {
                std::printf("note: %s, %s: %s\n", SizeLabel(m.bodyBytes).c_str(), name,
                            samples->problem.c_str());
            }
        }
    }
}

namespace {

// Passes four numbers whatever the format uses; printf ignores surplus arguments, so callers fill
// up with 0. The format may hold at most four conversions, all for double, and text beyond 159
// characters is cut.
std::string Detail(const char *format, double a, double b, double c, double d) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// tavrel at `m` within kLargeOverFloor x the target floor.
void LargeBodyTarget(const SizeMeasurement *m, size_t bytes, const Options &options) {
    // The pointer to member picks the floor once, so the usability check and the median below read
    // the same samples.
    const Samples SizeMeasurement::*floorSamples =
        options.hugeFloorInTargets ? &SizeMeasurement::hugeFloor : &SizeMeasurement::floor;
    const std::string floorName = options.hugeFloorInTargets ? "floor THP" : "floor";
    const std::string target = SizeLabel(bytes) + " within 1.4 x " + floorName;
    std::string why = Unusable(m, &SizeMeasurement::tavrel, "tavrel");
    if (why.empty()) {
        why = Unusable(m, floorSamples, floorName);
    }
    if (!why.empty()) {
        Missing(target, why);
        return;
    }
    const double t = Median(m->tavrel.seconds);
    const double f = Median((m->*floorSamples).seconds);
    const double ratio = t / f;
    // With t = 0.135 s and f = 0.100 s the limit is 0.140 s: PASS at ratio 1.35, but with the
    // remark that the aim is 1.3.
    Verdict(t <= kLargeOverFloor * f,
            target +
                Detail(": tavrel %.3f s <= 1.4 x %.3f s = %.3f s; ratio %.2f", t, f,
                       kLargeOverFloor * f, ratio) +
                (ratio <= kLargeAim ? " (within the aim of 1.3)" : " (aim: 1.3)"));
}

}  // namespace

void PrintTargets(const std::vector<SizeMeasurement> &measurements, const Options &options) {
    std::printf("\nTargets (medians of this run):\n");
    // These lookups may give null; Unusable turns that into a reason before a pointer is
    // dereferenced.
    const SizeMeasurement *large = Find(measurements, 256 * kMiB);
    const SizeMeasurement *medium = Find(measurements, 32 * kMiB);
    const SizeMeasurement *small = Find(measurements, 1024);

    LargeBodyTarget(Find(measurements, 64 * kMiB), 64 * kMiB, options);
    LargeBodyTarget(large, 256 * kMiB, options);
    {
        const std::string target = "1 KiB within 1.15 x curl";
        std::string why = Unusable(small, &SizeMeasurement::tavrel, "tavrel");
        if (why.empty()) {
            why = Unusable(small, &SizeMeasurement::curl, "curl");
        }
        if (!why.empty()) {
            Missing(target, why);
        } else {
            const double t = Median(small->tavrel.seconds);
            const double c = Median(small->curl.seconds);
            Verdict(t <= kSmallOverCurl * c,
                    target + Detail(": tavrel %.1f ms <= 1.15 x %.1f ms = %.1f ms; ratio %.2f",
                                    t * 1e3, c * 1e3, kSmallOverCurl * c * 1e3, t / c));
        }
    }
    {
        const std::string target = "1 KiB peak memory within 16 MiB";
        // Checks `seconds` although the peak is what gets used: Measure in size_measurement.cpp
        // appends to both vectors together, so they are empty together.
        const std::string why = Unusable(small, &SizeMeasurement::tavrel, "tavrel");
        if (!why.empty()) {
            Missing(target, why);
        } else {
            const double peak = PeakBytes(small->tavrel);
            Verdict(peak <= kSmallPeak, target + Detail(": %.1f MiB <= %.1f MiB", peak / kMiB,
                                                        kSmallPeak / kMiB, 0, 0));
        }
    }
    {
        const std::string target = "256 MiB within 8.8 x the time for 32 MiB";
        // The labels carry the size because both sides are tavrel, and the reason has to tell
        // which one lacks samples.
        std::string why = Unusable(large, &SizeMeasurement::tavrel, "tavrel at 256 MiB");
        if (why.empty()) {
            why = Unusable(medium, &SizeMeasurement::tavrel, "tavrel at 32 MiB");
        }
        if (!why.empty()) {
            Missing(target, why);
        } else {
            const double t256 = Median(large->tavrel.seconds);
            const double t32 = Median(medium->tavrel.seconds);
            // The body grows eightfold, so 8.8 leaves ten per cent above linear growth: 0.100 s at
            // 32 MiB allows 0.880 s at 256 MiB.
            Verdict(t256 <= kLargeOverMedium * t32,
                    target + Detail(": %.3f s <= 8.8 x %.3f s = %.3f s; ratio %.2f", t256, t32,
                                    kLargeOverMedium * t32, t256 / t32));
        }
    }
    // Runs over the sizes that were measured, so nothing is skipped here: the reason handed to
    // Missing starts with "tavrel: " and therefore counts as FAIL.
    for (const SizeMeasurement &m : measurements) {
        const std::string target =
            "peak memory at " + SizeLabel(m.bodyBytes) + " within 6.2 x body + 16 MiB";
        if (m.tavrel.maxRssKiB.empty()) {
            Missing(target, "tavrel: " + m.tavrel.problem);
            continue;
        }
        const double peak = PeakBytes(m.tavrel);
        const double limit =
            kMemoryPerBodyByte * static_cast<double>(m.bodyBytes) + kMemoryAllowance;
        std::string detail = Detail(": %.1f MiB <= %.1f MiB", peak / kMiB, limit / kMiB, 0, 0);
        // For a tiny body the fixed allowance dominates and the factor says little: a peak of 8
        // MiB for 1 KiB would read 8192 x body.
        if (m.bodyBytes >= kMiB) {
            detail += Detail(" (%.2f x body)", peak / static_cast<double>(m.bodyBytes), 0, 0, 0);
        }
        Verdict(peak <= limit, target + detail);
    }
}

}  // namespace tavrel::bench
