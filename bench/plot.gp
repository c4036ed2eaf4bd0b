# Time and peak memory against body size, both on log scales, from a table of medians.
#   gnuplot -c bench/plot.gp DATA OUT.svg TITLE NTIMES NPEAKS
# DATA is tab-separated: a header row naming the columns, then one row per body size: the size
# in bytes, its label (for the reader of the table), NTIMES wall times in milliseconds, then NPEAKS peaks in MiB; "-" marks
# a figure that is missing. bench/run.sh and bench/wine/run.sh write such tables.
data = ARG1
ntimes = int(ARG4)
npeaks = int(ARG5)
set terminal svg size 1100,460 dynamic enhanced font "sans,12" background "white"
set output ARG2
set datafile separator "\t"
set datafile missing "-"
set logscale xy
set grid xtics ytics mytics lc rgb "#dddddd"
set key top left box opaque
set xlabel "body size"
set xtics ("1 KiB" 2**10, "4 KiB" 2**12, "16 KiB" 2**14, "64 KiB" 2**16, "256 KiB" 2**18, \
           "1 MiB" 2**20, "4 MiB" 2**22, "16 MiB" 2**24, "64 MiB" 2**26, "256 MiB" 2**28, \
           "1 GiB" 2**30) rotate by -40
set offsets graph 0.04, graph 0.04, 0, 0
if (npeaks > 0) { set multiplot layout 1,2 title ARG3 } else { set title ARG3 }
set ylabel "wall time (ms, median)"
plot for [i=3:2+ntimes] data using 1:i with linespoints lw 2 pt 7 title columnheader(i)
if (npeaks > 0) {
    set ylabel "peak memory (MiB, median)"
    plot for [i=3+ntimes:2+ntimes+npeaks] data using 1:i with linespoints lw 2 pt 7 \
        title columnheader(i)
    unset multiplot
}
