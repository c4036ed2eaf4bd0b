#!/usr/bin/env bash
# Coverage-guided fuzzing of the code that reads outside input, with libFuzzer (CMake preset
# fuzz: clang-14, AddressSanitizer and UndefinedBehaviorSanitizer; tests/fuzz/README.md).
#   scripts/fuzz.sh --list                          the targets, one a line
#   scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER...] builds the preset and runs TARGET for
#                                                   SECONDS (default 60), passing any further
#                                                   arguments to libFuzzer (-jobs=4, -fork=2 ...)
# The corpus grows in build/fuzz-corpus/TARGET, which starts from the committed seeds in
# tests/fuzz/corpus/TARGET (only read, never written); an input that breaks an invariant or
# crashes is kept in build/fuzz-artifacts/TARGET/, the jobs' logs (-jobs=N) in
# build/fuzz-logs/TARGET/. Merging new inputs into the committed corpus
# is done by hand (tests/fuzz/README.md). Exit status: libFuzzer's (0: nothing found).
set -euo pipefail
cd "$(dirname "$0")/.."

targets() {
    local f
    for f in tests/fuzz/*_fuzzer.cpp; do
        f=${f##*/}
        echo "${f%_fuzzer.cpp}"
    done
}

usage() {
    echo "usage: scripts/fuzz.sh --list | TARGET [SECONDS] [LIBFUZZER ARGUMENTS...]" >&2
    exit 2
}

[[ $# -ge 1 ]] || usage
if [[ $1 == --list ]]; then
    targets
    exit 0
fi
target=$1
shift
targets | grep -qx -- "$target" || {
    echo "fuzz.sh: no target '$target' (scripts/fuzz.sh --list)" >&2
    exit 2
}
seconds=60
if [[ $# -ge 1 && $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
mkdir -p build
# One build at a time, when several targets are started at once.
(
    flock 9
    [[ -f build/fuzz/build.ninja ]] || cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz >/dev/null
) 9>build/fuzz.lock
root=$PWD
corpus=$root/build/fuzz-corpus/$target
artifacts=$root/build/fuzz-artifacts/$target
logs=$root/build/fuzz-logs/$target  # -jobs writes each job's fuzz-N.log where it runs
mkdir -p "$corpus" "$artifacts" "$logs"
# Symbolized traces: clang-14 leaves the symbolizer to llvm-14, which it only recommends.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [[ -x $symbolizer ]]; then
    export ASAN_SYMBOLIZER_PATH=$symbolizer
fi
# libFuzzer runs in the logs' folder: paths among the arguments (-dict=FILE, a further corpus)
# are taken from the top of the tree, as given.
arguments=()
for argument in "$@"; do
    if [[ $argument == -*=* ]]; then
        value=${argument#*=}
        [[ $value == /* || ! -e $root/$value ]] || argument="${argument%%=*}=$root/$value"
    elif [[ $argument != -* && $argument != /* && -e $root/$argument ]]; then
        argument=$root/$argument
    fi
    arguments+=("$argument")
done
cd "$logs"
exec "$root/build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${arguments[@]}" "$corpus" "$root/tests/fuzz/corpus/$target"
