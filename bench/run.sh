#!/usr/bin/env bash
# Builds tavrel and the benchmark in Release and prints the benchmark's report.
#   bench/run.sh [BUILD_DIR] [bench_driver options...]   (bench_driver --help lists them)
# BUILD_DIR defaults to build/bench. The report is on standard output; it exits 0 whether the
# targets pass or fail.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$repo/build/bench}"
[[ $# -gt 0 ]] && shift

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j4 bench_driver bench_floor >/dev/null
# A tavrel that does not build is reported as such instead of stopping the benchmark.
ninja -C "$build" -j4 tavrel >/dev/null || echo "bench/run.sh: tavrel did not build" >&2
exec "$build/bench/bench_driver" "$@"
