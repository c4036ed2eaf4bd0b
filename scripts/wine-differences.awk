# awk -f scripts/wine-differences.awk
#
# Reads the known Wine differences that the wine preset's rows printed, one a line, without
# their "[ known Wine difference ] " mark: "ROW: REASON (this run on ARCH: OUTCOME)", ARCH being
# the Windows build (x64 or x86) that the row ran. Prints each row once, in the order first
# read, as "ROW: REASON (this run: OUTCOME)" when every build that ran it met the same outcome,
# or "ROW: REASON (this run: x64 OUTCOME, x86 OUTCOME)" when they differed. Lines of another
# form pass through unchanged.

match($0, / \(this run on [^:()]+: [^()]*\)$/) {
    row = substr($0, 1, RSTART - 1)
    run = substr($0, RSTART + 14, RLENGTH - 15)  # "ARCH: OUTCOME"
    arch = substr(run, 1, index(run, ":") - 1)
    outcome = substr(run, index(run, ":") + 2)
    if (!(row in runs)) {
        order[++rows] = row
        first[row] = outcome
        same[row] = 1
    }
    runs[row] = runs[row] (runs[row] == "" ? "" : ", ") arch " " outcome
    if (outcome != first[row]) same[row] = 0
    next
}
{ order[++rows] = $0; plain[$0] = 1 }

END {
    for (i = 1; i <= rows; i++) {
        row = order[i]
        if (row in plain) print row
        else printf "%s (this run: %s)\n", row, same[row] ? first[row] : runs[row]
    }
}
