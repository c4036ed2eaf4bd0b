// The benchmark's report on standard output: the table of medians, then each target with
// PASS or FAIL. A report, not a test: nothing here decides the exit status.
#pragma once

#include <vector>

#include "options.h"
#include "size_measurement.h"

namespace tavrel::bench {

void PrintTable(const std::vector<SizeMeasurement> &measurements);
void PrintTargets(const std::vector<SizeMeasurement> &measurements, const Options &options);

}  // namespace tavrel::bench
