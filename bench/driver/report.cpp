#include "report.h"

#include <cstdio>
#include <string>

#include "statistics.h"

namespace tavrel::bench {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The limits the program is held to, at the medians of one run.
constexpr double kLargeOverCurlAndFloor = 1.25;  // 256 MiB: tavrel <= 1.25 x (curl + floor)
constexpr double kSmallOverCurl = 1.3;           // 1 KiB: tavrel <= 1.3 x curl
constexpr double kLargeOverMedium = 8.8;         // tavrel(256 MiB) <= 8.8 x tavrel(32 MiB)
constexpr double kMemoryPerBodyByte = 6.2;       // peak <= 6.2 x body + 16 MiB
constexpr double kMemoryAllowance = 16.0 * kMiB;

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

std::string Ratio(const std::vector<double> &ratios) {
    if (ratios.empty()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", Median(ratios));
    return text;
}

double PeakBytes(const Samples &samples) {
    return Median(samples.maxRssKiB) * 1024;
}

std::string Memory(const Samples &samples) {
    if (samples.maxRssKiB.empty()) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", PeakBytes(samples) / kMiB);
    return text;
}

const SizeMeasurement *Find(const std::vector<SizeMeasurement> &measurements, size_t bytes) {
    for (const SizeMeasurement &m : measurements) {
        if (m.bodyBytes == bytes) {
            return &m;
        }
    }
    return nullptr;
}

const Samples &TargetFloor(const SizeMeasurement &m, const Options &options) {
    return options.hugeFloorInTargets ? m.hugeFloor : m.floor;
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

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// A sample set that a target can use, or why not.
std::string Unusable(const SizeMeasurement *m, const Samples SizeMeasurement::*which,
                     const std::string &label) {
    if (m == nullptr) {
        return kNotAskedFor;
    }
    const Samples &samples = m->*which;
    if (samples.seconds.empty()) {
        return label + ": " + (samples.problem.empty() ? "no run" : samples.problem);
    }
    return "";
}

}  // namespace

void PrintTable(const std::vector<SizeMeasurement> &measurements, const Options &options) {
    const char *floorName = options.hugeFloorInTargets ? "floor THP" : "floor";
    std::printf("Median wall time (fork to wait4) and median peak RSS (ru_maxrss, MiB)\n\n");
    std::printf("%-8s %10s %10s %10s %10s %8s %14s | %8s %8s %8s %9s\n", "body", "tavrel", "curl",
                "floor", "floor THP", "t/curl", "t/(curl+fl)", "tavrel", "curl", "floor",
                "floor THP");
    for (const SizeMeasurement &m : measurements) {
        std::printf("%-8s %10s %10s %10s %10s %8s %14s | %8s %8s %8s %9s\n",
                    SizeLabel(m.bodyBytes).c_str(), Time(m.tavrel).c_str(), Time(m.curl).c_str(),
                    Time(m.floor).c_str(), Time(m.hugeFloor).c_str(),
                    Ratio(m.tavrelOverCurl).c_str(), Ratio(m.tavrelOverCurlAndFloor).c_str(),
                    Memory(m.tavrel).c_str(), Memory(m.curl).c_str(), Memory(m.floor).c_str(),
                    Memory(m.hugeFloor).c_str());
    }
    std::printf("\nt/curl and t/(curl+fl): medians of the per-round ratios (fl = %s).\n",
                floorName);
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

void PrintTargets(const std::vector<SizeMeasurement> &measurements, const Options &options) {
    std::printf("\nTargets (medians of this run):\n");
    const SizeMeasurement *large = Find(measurements, 256 * kMiB);
    const SizeMeasurement *medium = Find(measurements, 32 * kMiB);
    const SizeMeasurement *small = Find(measurements, 1024);
    const Samples SizeMeasurement::*floorSamples =
        options.hugeFloorInTargets ? &SizeMeasurement::hugeFloor : &SizeMeasurement::floor;
    const std::string floorName = options.hugeFloorInTargets ? "floor THP" : "floor";

    {
        const std::string target = "256 MiB within 1.25 x (curl + " + floorName + ")";
        std::string why = Unusable(large, &SizeMeasurement::tavrel, "tavrel");
        if (why.empty()) {
            why = Unusable(large, &SizeMeasurement::curl, "curl");
        }
        if (why.empty()) {
            why = Unusable(large, floorSamples, floorName);
        }
        if (!why.empty()) {
            Missing(target, why);
        } else {
            const double t = Median(large->tavrel.seconds);
            const double c = Median(large->curl.seconds);
            const double f = Median(TargetFloor(*large, options).seconds);
            const double limit = kLargeOverCurlAndFloor * (c + f);
            Verdict(t <= limit, target + ": tavrel " + Seconds(t) + " <= 1.25 x (" + Seconds(c) +
                                    " + " + Seconds(f) + ") = " + Seconds(limit));
        }
    }
    {
        const std::string target = "1 KiB within 1.3 x curl";
        std::string why = Unusable(small, &SizeMeasurement::tavrel, "tavrel");
        if (why.empty()) {
            why = Unusable(small, &SizeMeasurement::curl, "curl");
        }
        if (!why.empty()) {
            Missing(target, why);
        } else {
            const double t = Median(small->tavrel.seconds);
            const double c = Median(small->curl.seconds);
            const double limit = kSmallOverCurl * c;
            Verdict(t <= limit, target + ": tavrel " + Seconds(t) + " <= 1.3 x " + Seconds(c) +
                                    " = " + Seconds(limit));
        }
    }
    {
        const std::string target = "256 MiB within 8.8 x the time for 32 MiB";
        std::string why = Unusable(large, &SizeMeasurement::tavrel, "tavrel at 256 MiB");
        if (why.empty()) {
            why = Unusable(medium, &SizeMeasurement::tavrel, "tavrel at 32 MiB");
        }
        if (!why.empty()) {
            Missing(target, why);
        } else {
            const double t256 = Median(large->tavrel.seconds);
            const double t32 = Median(medium->tavrel.seconds);
            Verdict(t256 <= kLargeOverMedium * t32, target + ": " + Seconds(t256) + " <= 8.8 x " +
                                                        Seconds(t32) + " = " +
                                                        Seconds(kLargeOverMedium * t32));
        }
    }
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
        char text[96];
        std::snprintf(text, sizeof text, ": %.1f MiB <= %.1f MiB", peak / kMiB, limit / kMiB);
        std::string detail = text;
        if (m.bodyBytes >= kMiB) {
            std::snprintf(text, sizeof text, " (%.2f x body)",
                          peak / static_cast<double>(m.bodyBytes));
            detail += text;
        }
        Verdict(peak <= limit, target + detail);
    }
}

}  // namespace tavrel::bench
