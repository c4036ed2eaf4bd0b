// The medians of a run as a table for bench/plot.gp: tab-separated, a header row naming the
// columns, then one row per size: the size in bytes, its label, the wall times of tavrel,
// curl, the floor and the floor THP in milliseconds, then their peaks in MiB; "-" for a
// contender that was not measured at that size.
#pragma once

#include <string>
#include <vector>

#include "size_measurement.h"

namespace tavrel::bench {

// Writes the table to `path`; false (with a message on standard error) when it cannot.
bool WritePlotData(const std::vector<SizeMeasurement> &measurements, const std::string &path);

}  // namespace tavrel::bench
