#!/usr/bin/env bash
# tavrel.exe (the MinGW build) under Wine against the stand-in build, at growing body sizes:
# the cost of the whole-body reallocation on a WinHTTP that hands the body over in small
# DATA_AVAILABLE batches. A benchmark, not a test: it prints a table and exits 0 whatever it
# measures (non-zero only when it cannot run).
#   bench/wine/run.sh [--sizes 1K,1M,4M,16M] [--runs 3]
# Builds: build/bench (native Release: tavrel, bench_driver) and build/windows
# (MinGW: tavrel.exe). Wine: its own prefix build/wine-prefix-bench and a persistent
# wineserver, stopped at the end. Each run's output is checked: the body twice (CR LF read back
# as LF under Wine).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
sizes=1K,1M,4M,16M
runs=3
while [[ $# -gt 0 ]]; do
    case $1 in
    --sizes) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/wine/run.sh [--sizes 1K,1M,4M,16M] [--runs N]" >&2; exit 2 ;;
    esac
done
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
work=$root/build/bench-wine
mkdir -p "$work"

native=$root/build/bench
if [[ ! -f $native/build.ninja ]]; then
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" -j "$jobs" --target tavrel bench_driver >/dev/null
windows=$root/build/windows
# The same configuration as the windows stage of scripts/test.sh gives this tree.
cmake --preset windows -DTAVREL_WERROR=ON >/dev/null
cmake --build "$windows" -j "$jobs" --target tavrel >/dev/null

server_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

export WINEPREFIX=$root/build/wine-prefix-bench WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# The persistent server first: a second server for the same prefix refuses to start.
wineserver -p >"$work/wineserver.log" 2>&1
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    timeout 120 wine wineboot >"$work/wineboot.log" 2>&1
fi

bytes_of() {
    local s=$1
    case $s in
    *K) echo $((${s%K} * 1024)) ;;
    *M) echo $((${s%M} * 1024 * 1024)) ;;
    *) echo "$s" ;;
    esac
}

# Milliseconds of wall time of one run of the command, its stdout into $work/out. The command
# does not get fd 3 (the body server's input): processes that Wine leaves running would keep
# it open.
timed_run() {
    local start end
    start=$(date +%s%N)
    timeout 600 "$@" >"$work/out" 2>"$work/err" </dev/null 3>&-
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# The median of the runs that succeeded ("failed" when none did): a failed run is no time.
median() {
    tr ' ' '\n' | { grep -E '^[0-9]+$' || true; } | sort -n |
        awk '{ v[NR] = $1 } END { print (NR > 0 ? v[int((NR + 1) / 2)] : "failed") }'
}

wine --version >"$work/wine-version.txt" 2>&1 </dev/null || true
echo "machine: $(nproc) CPUs; load before: $(cut -d' ' -f1-3 /proc/loadavg); $(cat "$work/wine-version.txt")"
printf '| body | tavrel.exe under Wine | tavrel on the stand-in | ratio |\n|---|---|---|---|\n'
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
    declare -A times=([wine]="" [native]="")
    # One untimed round first: Wine's first run in a session loads its DLLs.
    for round in $(seq 0 "$runs"); do
        for side in wine native; do
            program=("$native/app/tavrel")
            [[ $side == wine ]] && program=(wine "$windows/app/tavrel.exe")
            ms=$(timed_run env -u https_proxy -u all_proxy -u no_proxy http_proxy="$proxy" "${program[@]}")
            got=$(tr -d '\r' <"$work/out" | wc -c)
            if [[ $got -ne $((2 * bytes)) ]]; then
                echo "bench/wine: $side at $size printed $got bytes, not $((2 * bytes))" >&2
                ms=failed
            fi
            [[ $round -gt 0 ]] && times[$side]+="$ms "
        done
    done
    exec 3>&-
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    wine_ms=$(median <<<"${times[wine]% }")
    native_ms=$(median <<<"${times[native]% }")
    ratio=$(awk -v w="$wine_ms" -v n="$native_ms" 'BEGIN { if (w + 0 > 0 && n + 0 > 0) printf "%.1f", w / n; else print "-" }')
    printf '| %s | %s ms (runs: %s) | %s ms (runs: %s) | %s |\n' "$size" "$wine_ms" \
        "${times[wine]% }" "$native_ms" "${times[native]% }" "$ratio"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
