#!/usr/bin/env bash
# Installs what is missing (the bench profile: no test dependencies), builds tavrel and the
# benchmark in Release, prints the benchmark's report and plots it.
#   bench/run.sh [BUILD_DIR] [bench_driver options...]   (bench_driver --help lists them)
# BUILD_DIR (a first argument not starting with '-') defaults to build/bench (the bench
# preset). The report is on standard output, progress on standard error; the plot of time and
# peak memory against body size is BUILD_DIR/bench/plot.svg (from BUILD_DIR/bench/medians.tsv).
# Exit status: 0 when the report was made, whether the targets pass or fail (a plot that could
# not be made is said on standard error); 2 when the benchmark could not run (packages missing,
# the build failed, curl or a program not found).
set -uo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/bench"
if [[ $# -gt 0 && $1 != -* ]]; then
    build=$1
    shift
fi

fail() {
    echo "bench/run.sh: $*" >&2
    exit 2
}

"$repo/scripts/install-deps.sh" bench || fail "its packages are missing (see above)"
if [[ ! -f "$build/build.ninja" ]]; then
    if [[ $build == "$repo/build/bench" ]]; then
        (cd "$repo" && cmake --preset bench >/dev/null) || fail "configuring $build failed"
    else
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF \
            -DTAVREL_BUILD_BENCH=ON >/dev/null || fail "configuring $build failed"
    fi
fi
ninja -C "$build" -j4 bench_driver bench_floor >/dev/null || fail "the benchmark did not build"
# A tavrel that does not build is reported as such instead of stopping the benchmark.
ninja -C "$build" -j4 tavrel >/dev/null || echo "bench/run.sh: tavrel did not build" >&2
if [[ " $* " != *" --curl "* ]]; then
    command -v curl >/dev/null || fail "curl not found (bash scripts/install-deps.sh bench installs it)"
fi
data="$build/bench/medians.tsv"
plot="$build/bench/plot.svg"
rm -f "$data" "$plot"
"$build/bench/bench_driver" --data "$data" "$@"
status=$?
[[ $status -eq 0 ]] || exit "$status"
title="tavrel, curl and the floor: medians of bench/run.sh, $(date -u +%Y-%m-%d)"
if [[ -s $data ]] && gnuplot -c "$repo/bench/plot.gp" "$data" "$plot" "$title" 4 4; then
    echo "bench/run.sh: the plot is $plot" >&2
else
    echo "bench/run.sh: the plot was not made" >&2
fi
