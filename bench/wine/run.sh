#!/usr/bin/env bash
# tavrel.exe (the MinGW build) under Wine at growing body sizes, against the floor of its data
# model's copying under the same Wine, alone (bench_copy_floor.exe) and inside WinHTTP's
# notifications (bench_callback_floor.exe), and against the Linux build on the stand-in;
# optionally against the tavrel.exe of another revision, interleaved in the same run.
# A benchmark, not a test: it prints a table and exits 0 whatever it measures (non-zero only
# when it cannot run).
#   bench/wine/run.sh [--arch x64|x86] [--sizes 1K,1M,4M,16M,32M] [--runs 5]
#                     [--baseline REV [--baseline-sizes 1K,1M,4M,16M]]
# --arch picks the Windows build measured: x64 (the default) or 32-bit x86 (on wine32).
# Installs what is missing first (scripts/install-deps.sh bench-wine).
# Builds: build/bench (the bench preset: tavrel, bench_driver), the architecture's Windows tree
# (x64: build/windows, preset windows; x86: build/windows-x86, preset windows-x86: tavrel.exe
# and the floors) and, with --baseline, REV's tavrel.exe for that architecture in
# WORK/baseline, where WORK is build/bench-wine (x64) or build/bench-wine-x86. Wine: the tree's
# Wine session (tests/support/wine/wine_session.sh), stopped at the end; each program
# starts on Wine's loader for its architecture, the process whose peak is measured. Each run's
# output is checked: the body twice (CR LF read back as LF under Wine); the floors', the body's
# length. The table is also drawn as a plot, WORK/plot.svg (plot.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# Whatever stops this early says where.
trap 'echo "bench/wine: stopped by a failed command (line $LINENO): $BASH_COMMAND" >&2' ERR
arch=x64
sizes=1K,1M,4M,16M,32M
runs=5
baseline=
baseline_sizes=
usage="usage: bench/wine/run.sh [--arch x64|x86] [--sizes LIST] [--runs N] [--baseline REV [--baseline-sizes LIST]]"
while [[ $# -gt 0 ]]; do
    case $1 in
    --arch) arch=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --baseline-sizes) baseline_sizes=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
baseline_sizes=${baseline_sizes:-$sizes}
case $arch in
# Debian's `wine` is a script that starts the 32-bit loader whenever wine32 is installed, and
# that loader runs a 64-bit program in a process of its own that it does not wait for: GNU time
# would measure the loader that stepped aside. Each program starts on its own architecture's
# loader instead.
x64) preset=windows toolchain=mingw-w64-x86_64.cmake work=$root/build/bench-wine loader=/usr/lib/wine/wine64 ;;
x86) preset=windows-x86 toolchain=mingw-w64-i686.cmake work=$root/build/bench-wine-x86 loader=/usr/lib/wine/wine ;;
*) echo "$usage" >&2; exit 2 ;;
esac
if ! scripts/install-deps.sh bench-wine; then
    echo "bench/wine: its packages are missing (see above)" >&2
    exit 2
fi
for tool in /usr/bin/time "$loader"; do
    [[ -x $tool ]] || { echo "bench/wine: $tool is missing (scripts/install-deps.sh bench-wine installs it)" >&2; exit 2; }
done
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
mkdir -p "$work"
# What this prints goes to $work/report.md too: the plot at the end is drawn from its table.
exec > >(tee "$work/report.md")
tee_pid=$!
# The builds' output goes to a log of their own, shown when a build fails.
build_log=$work/build.log
: >"$build_log"
quietly() {
    "$@" >>"$build_log" 2>&1 || { tail -n 30 "$build_log" >&2; echo "bench/wine: failed: $*" >&2; exit 2; }
}

native=$root/build/bench
if [[ ! -f $native/build.ninja ]]; then
    quietly cmake --preset bench
fi
quietly cmake --build "$native" -j "$jobs" --target tavrel bench_driver
windows=$root/build/$preset
# Every Windows program starts through the launcher that keeps Wine's address space free of
# randomisation (tests/support/wine/wine_fixed_layout.sh says why).
wine=$root/tests/support/wine/wine_fixed_layout.sh
# The same configuration as the windows stage of scripts/test.sh gives this tree.
quietly cmake --preset "$preset"
quietly cmake --build "$windows" -j "$jobs" --target tavrel bench_copy_floor bench_callback_floor
if [[ -n $baseline ]]; then
    # REV's sources as committed, built as that revision's windows stage built them.
    rev=$(git rev-parse --short "$baseline^{commit}")
    rm -rf "$work/baseline/src"
    mkdir -p "$work/baseline/src"
    git archive "$rev" | tar -x -C "$work/baseline/src"
    quietly cmake -S "$work/baseline/src" -B "$work/baseline/build" -G Ninja \
        --toolchain "$root/cmake/toolchains/$toolchain" -DCMAKE_BUILD_TYPE=Release
    quietly cmake --build "$work/baseline/build" -j "$jobs" --target tavrel
fi

source "$root/tests/support/wine/wine_session.sh"
server_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    wine_session_stop
}
trap cleanup EXIT

export WINEDEBUG=-all
# The tree's Wine session, its server's and wineboot's output in WORK.
wine_session_start bench/wine "$work" || exit 2
[[ -z $wine_session_renewed ]] || echo "$wine_session_renewed" >&2

bytes_of() {
    local s=$1
    case $s in
    *K) echo $((${s%K} * 1024)) ;;
    *M) echo $((${s%M} * 1024 * 1024)) ;;
    *) echo "$s" ;;
    esac
}

# One run of the command: prints "MS KIB", its wall time in milliseconds and the peak resident
# set of the process (GNU time's maximum resident set size: under Wine, the loader's process
# that runs the Windows program, Wine's own DLLs included), its stdout into $work/out; a run
# that fails prints "failed" for both (its error output stays in $work/err). The command does
# not get fd 3 (the body server's input): processes that Wine leaves running would keep it open.
timed_run() {
    local start end status=0
    rm -f "$work/rss"
    start=$(date +%s%N)
    timeout 600 /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>"$work/err" </dev/null 3>&- ||
        status=$?
    end=$(date +%s%N)
    if [[ $status -ne 0 ]]; then
        echo "bench/wine: $* exited with $status: $(tail -n 1 "$work/err")" >&2
        echo "failed failed"
        return
    fi
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$work/rss")"
}

# The median of the numbers read ("failed" when there are none: a failed run is no time).
median() {
    tr ' ' '\n' | { grep -E '^[0-9]+$' || true; } | sort -n |
        awk '{ v[NR] = $1 } END { print (NR > 0 ? v[int((NR + 1) / 2)] : "failed") }'
}

# "MIN–MAX" of the numbers read.
spread() {
    tr ' ' '\n' | { grep -E '^[0-9]+$' || true; } | sort -n |
        awk 'NR == 1 { lo = $1 } { hi = $1 } END { print (NR > 0 ? lo "–" hi : "-") }'
}

# The median peak of a side and its spread, in MiB.
peak_cell() {
    local values=$1
    awk -v m="$(median <<<"$values")" -v s="$(spread <<<"$values")" 'BEGIN {
        if (m !~ /^[0-9]+$/) { print "-"; exit }
        split(s, r, "–")
        printf "%.1f MiB (%.1f–%.1f)", m / 1024, r[1] / 1024, r[2] / 1024 }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }'
}

in_list() {
    [[ ,$2, == *,$1,* ]]
}

wine --version >"$work/wine-version.txt" 2>&1 </dev/null || true
echo "machine: $(nproc) CPUs; load before: $(cut -d' ' -f1-3 /proc/loadavg); $(cat "$work/wine-version.txt"); tavrel.exe for $arch"
echo "runs: $runs per size after one untimed round; times in ms, peaks as maximum resident set"
header='| body | tavrel.exe | peak | floor | tavrel.exe / floor | floor in callbacks | tavrel.exe / that |'
rule='|---|---|---|---|---|---|---|'
if [[ -n $baseline ]]; then
    header+=" tavrel.exe at $rev | its peak |"
    rule+='---|---|'
fi
echo "$header tavrel on the stand-in |"
echo "$rule---|"
for size in ${sizes//,/ }; do
    bytes=$(bytes_of "$size")
    rm -f "$work/serve.in" "$work/serve.out"
    mkfifo "$work/serve.in"
    "$native/bench/bench_driver" --serve "$size" --bound 900 <"$work/serve.in" >"$work/serve.out" 2>&1 &
    server_pid=$!
    exec 3>"$work/serve.in"
    for _ in $(seq 100); do
        grep -q '^http_proxy=' "$work/serve.out" 2>/dev/null && break
        sleep 0.1
    done
    proxy=$(sed -n 's/^http_proxy=//p' "$work/serve.out")
    [[ -n $proxy ]] || { echo "bench/wine: the body server did not start" >&2; exit 1; }
    sides="tavrel floor callbacks native"
    if [[ -n $baseline ]] && in_list "$size" "$baseline_sizes"; then
        sides="tavrel baseline floor callbacks native"
    fi
    declare -A times=() peaks=()
    # One untimed round first: Wine's first run in a session loads its DLLs. The order of the
    # programs turns every round, so that none always follows the same one.
    for round in $(seq 0 "$runs"); do
        order=$sides
        for _ in $(seq "$round"); do
            order="${order#* } ${order%% *}"
        done
        for side in $order; do
            case $side in
            tavrel) program=("$wine" "$windows/app/tavrel.exe") ;;
            baseline) program=("$wine" "$work/baseline/build/app/tavrel.exe") ;;
            floor) program=("$wine" "$windows/bench/wine/bench_copy_floor.exe" "$bytes") ;;
            callbacks) program=("$wine" "$windows/bench/wine/bench_callback_floor.exe" "$bytes") ;;
            native) program=("$native/app/tavrel") ;;
            esac
            read -r ms kib < <(timed_run env -u https_proxy -u all_proxy -u no_proxy \
                http_proxy="$proxy" TAVREL_WINE_LOADER="$loader" "${program[@]}")
            if [[ $side == floor || $side == callbacks ]]; then
                got=$(cut -d' ' -f1 "$work/out")
                want=$bytes
            else
                got=$(tr -d '\r' <"$work/out" | wc -c)
                want=$((2 * bytes))
            fi
            if [[ $got -ne $want ]]; then
                echo "bench/wine: $side at $size printed $got bytes, not $want" >&2
                ms=failed
            fi
            if [[ $round -gt 0 ]]; then
                times[$side]+="$ms "
                peaks[$side]+="$kib "
            fi
        done
    done
    exec 3>&-
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    cell() { # median (spread) of a side's times
        printf '%s ms (%s)' "$(median <<<"${times[$1]:-}")" "$(spread <<<"${times[$1]:-}")"
    }
    tavrel_ms=$(median <<<"${times[tavrel]:-}")
    row="| $size | $(cell tavrel) | $(peak_cell "${peaks[tavrel]:-}") | $(cell floor)"
    row+=" | $(ratio "$tavrel_ms" "$(median <<<"${times[floor]:-}")") | $(cell callbacks)"
    row+=" | $(ratio "$tavrel_ms" "$(median <<<"${times[callbacks]:-}")") |"
    if [[ -n $baseline ]]; then
        if [[ -n ${times[baseline]:-} ]]; then
            row+=" $(cell baseline) | $(peak_cell "${peaks[baseline]}") |"
        else
            row+=" not run | - |"
        fi
    fi
    echo "$row $(cell native) |"
    # Every run, for the record.
    for side in $sides; do
        echo "  $size $side: ms ${times[$side]:-}; peak KiB ${peaks[$side]:-}" >&2
    done
    unset times peaks
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exec >&2 # the report is whole once tee has read to its end
wait "$tee_pid" || true
"$root/bench/wine/plot.sh" "$work/report.md" "$work/plot.svg" || echo "bench/wine: the plot was not made" >&2
