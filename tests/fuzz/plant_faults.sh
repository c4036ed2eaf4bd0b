#!/usr/bin/env bash
# Shows that each fuzz target catches a fault planted in the code it guards
# (tests/fuzz/planted_faults.txt): for each row, the fault is planted in a scratch copy of the
# tree (build/fuzz-planted/source), the target rebuilt there (preset fuzz), the committed corpus
# replayed, and, when the replay does not catch it, the target fuzzed for SECONDS from that corpus.
# One line per target: caught by the corpus, caught after fuzzing, or not caught. The tree itself
# is never changed; the scratch copy gets each planted file back as soon as its target is built.
#   bash tests/fuzz/plant_faults.sh [SECONDS] [TARGET...]   (default: 60 s, every row)
# Exit status: 0 when every fault was caught, 1 when one was not, 2 when a row cannot be planted.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=$PWD

seconds=60
if [[ $# -ge 1 && $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
wanted=("$@")

scratch=$tree/build/fuzz-planted
source=$scratch/source
mkdir -p "$source"

# The scratch copy gets every file that git tracks or would track, where it differs (a fresh copy
# has a fresh time, so the build sees it changed).
while IFS= read -r -d '' file; do
    if [[ -f $file ]] && ! cmp -s "$file" "$source/$file"; then
        mkdir -p "$source/$(dirname "$file")"
        cp "$file" "$source/$file"
    fi
done < <(git ls-files -z --cached --others --exclude-standard)

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
if [[ ! -f $source/build/fuzz/build.ninja ]]; then
    (cd "$source" && cmake --preset fuzz >"$scratch/configure.log" 2>&1) || {
        echo "plant_faults.sh: configuring the scratch copy failed ($scratch/configure.log)" >&2
        exit 2
    }
fi
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [[ -x $symbolizer ]]; then
    export ASAN_SYMBOLIZER_PATH=$symbolizer
fi

planted=""  # the scratch file that holds a planted fault, restored on any exit
original=""
restore() {
    if [[ -n $planted ]]; then
        printf '%s' "$original" >"$planted"
        planted=""
    fi
}
trap restore EXIT

status=0
while IFS=$'\t' read -r target file stands fault what; do
    [[ -z $target || $target == \#* ]] && continue
    if [[ ${#wanted[@]} -gt 0 ]] && ! printf '%s\n' "${wanted[@]}" | grep -qx -- "$target"; then
        continue
    fi
    path=$source/$file
    # Read with a sentinel, so that the file's last line ends are kept byte for byte.
    original=$(cat "$path"; printf x)
    original=${original%x}
    rest=${original#*"$stands"}
    if [[ $rest == "$original" || $rest == *"$stands"* ]]; then
        echo "$target: the text to replace is not in $file exactly once; update planted_faults.txt" >&2
        status=2
        continue
    fi
    planted=$path
    printf '%s' "${original%%"$stands"*}$fault$rest" >"$path"
    log=$scratch/$target.log
    if ! (cd "$source" && cmake --build --preset fuzz --target "fuzz_$target") >"$log" 2>&1; then
        restore
        echo "$target: the planted build failed ($log)" >&2
        status=2
        continue
    fi
    restore
    program=$source/build/fuzz/tests/fuzz/fuzz_$target
    artifacts=$scratch/artifacts/$target
    corpus=$scratch/corpus/$target
    rm -rf "$artifacts" "$corpus"
    mkdir -p "$artifacts" "$corpus"
    if ! timeout 600 "$program" -runs=0 -artifact_prefix="$artifacts/" \
        "$tree/tests/fuzz/corpus/$target" >>"$log" 2>&1; then
        echo "$target: caught by the corpus ($file: $what)"
        continue
    fi
    started=$SECONDS
    if ! timeout $((seconds + 120)) "$program" -max_total_time="$seconds" \
        -artifact_prefix="$artifacts/" "$corpus" "$tree/tests/fuzz/corpus/$target" >>"$log" 2>&1; then
        echo "$target: caught after $((SECONDS - started)) s of fuzzing ($file: $what)"
    else
        echo "$target: NOT caught in $seconds s ($file: $what; $log)"
        [[ $status -eq 0 ]] && status=1
    fi
done <tests/fuzz/planted_faults.txt
exit $status
