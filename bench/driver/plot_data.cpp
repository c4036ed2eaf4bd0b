/*
 * Turns the measured sizes into a tab-separated table of medians. WritePlotData writes the header
 * and then walks the measurements, handing the samples to Cell, which puts its own tab in front. A
 * missing median still fills its column, so a row keeps the ten columns the header names.
 */
#include "plot_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "options.h"
#include "statistics.h"

namespace tavrel::bench {
namespace {

void Cell(std::FILE *file, const std::vector<double> &values, double scale) {
    if (values.empty()) {
        std::fputs("\t-", file);
    } else {
        std::fprintf(file, "\t%.4g", Median(values) * scale);
    }
}

void Cell(std::FILE *file, const std::vector<long> &values, double scale) {
    if (values.empty()) {
        std::fputs("\t-", file);
    } else {
        std::fprintf(file, "\t%.4g", Median(values) * scale);
    }
}

}  // namespace

bool WritePlotData(const std::vector<SizeMeasurement> &measurements, const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "bench_driver: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fputs(
        "bytes\tbody\ttavrel\tcurl\tfloor\tfloor THP\t"
        "tavrel\tcurl\tfloor\tfloor THP\n",
        file);
    for (const SizeMeasurement &m : measurements) {
        std::fprintf(file, "%zu\t%s", m.bodyBytes, SizeLabel(m.bodyBytes).c_str());
        for (const Samples *samples : {&m.tavrel, &m.curl, &m.floor, &m.hugeFloor}) {
            Cell(file, samples->seconds, 1e3);
        }
        for (const Samples *samples : {&m.tavrel, &m.curl, &m.floor, &m.hugeFloor}) {
            // Same order of contenders as the header's second group of names; KiB become MiB, so
            // 2048 is written as 2.
            Cell(file, samples->maxRssKiB, 1.0 / 1024);
        }
        std::fputc('\n', file);
    }
    // Buffered output may reach the disk as late as fclose, so its result counts too. The error
    // flag has to be read before fclose ends the stream, and fclose stands first in the condition
    // so that the file is closed either way.
    const bool written = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "bench_driver: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace tavrel::bench
