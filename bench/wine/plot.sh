#!/usr/bin/env bash
# Draws the table of a bench/wine/run.sh report as a plot: wall time and peak memory against
# body size, both on log scales (bench/plot.gp, gnuplot).
#   bench/wine/plot.sh REPORT OUT.svg
# REPORT is what run.sh printed. Each column of its table whose cells are times ("N ms ...")
# becomes a line of the time panel, named by the column's header; each column of peaks
# ("N MiB") a line of the memory panel, named by the time column before it. The table read
# is left beside the plot as OUT.tsv. Exit status: 0 when the plot was made, 1 otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [[ $# -ne 2 ]]; then
    echo "usage: bench/wine/plot.sh REPORT OUT.svg" >&2
    exit 1
fi
report=$1
out=$2
data=${out%.svg}.tsv
"$root/scripts/install-deps.sh" bench >&2 || {
    echo "bench/wine/plot.sh: gnuplot is missing (see above)" >&2
    exit 1
}

data=$data awk -F'|' '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    function bytes(s,   n) {
        n = s + 0
        if (s ~ /K$/) return n * 1024
        if (s ~ /M$/) return n * 1048576
        if (s ~ /G$/) return n * 1073741824
        return n
    }
    function number(s) { sub(/ .*/, "", s); return s ~ /^[0-9.]+$/ ? s : "-" }
    # The table: its header row, then the rows up to the first line that is not one.
    !header && trim($2) == "body" { columns = NF - 1; for (i = 2; i <= columns; i++) name[i] = trim($i); header = 1; next }
    header && /^\|---/ { next }
    header && /^\|/ { ++rows; for (i = 2; i <= columns; i++) cell[rows, i] = trim($i); next }
    header { exit }
    END {
        # A column is of times, or of peaks, where any of its cells is one.
        for (i = 3; i <= columns; i++) {
            for (r = 1; r <= rows; r++) {
                if (cell[r, i] ~ /^[0-9.]+ ms/) { kind[i] = "time" }
                if (cell[r, i] ~ /^[0-9.]+ MiB/) { kind[i] = "peak" }
            }
            if (kind[i] == "time") { times[++nt] = i; last = name[i] }
            if (kind[i] == "peak") { peaks[++np] = i; peakname[np] = last }
        }
        print nt, np > (ENVIRON["data"] ".columns")
        printf "bytes\tbody"
        for (j = 1; j <= nt; j++) printf "\t%s", name[times[j]]
        for (j = 1; j <= np; j++) printf "\t%s", peakname[j]
        printf "\n"
        for (r = 1; r <= rows; r++) {
            printf "%.0f\t%s", bytes(cell[r, 2]), cell[r, 2]
            for (j = 1; j <= nt; j++) printf "\t%s", number(cell[r, times[j]])
            for (j = 1; j <= np; j++) printf "\t%s", number(cell[r, peaks[j]])
            printf "\n"
        }
    }
' "$report" >"$data"

if [[ ! -s $data.columns || $(wc -l <"$data") -lt 2 ]]; then
    echo "bench/wine/plot.sh: no table in $report" >&2
    exit 1
fi
read -r ntimes npeaks <"$data.columns"
rm -f "$data.columns"
title="bench/wine/run.sh: medians, $(date -u +%Y-%m-%d)"
gnuplot -c "$root/bench/plot.gp" "$data" "$out" "$title" "$ntimes" "$npeaks"
echo "bench/wine/plot.sh: the plot is $out" >&2
