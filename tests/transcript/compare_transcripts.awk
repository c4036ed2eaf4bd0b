# awk -f compare_transcripts.awk KNOWN_DIFFERENCES DIFFERENCES
#
# KNOWN_DIFFERENCES: entries separated by blank lines; "#" lines are comments. Each entry has
#   difference: <one line saying what differs>
#   documented: <which side follows the platform's documented behaviour, and where it says so>
#   reason: <why the sides differ>
#   (a line starting with a space continues the documented or reason line above it)
#   - <a line of the stand-in's transcript>
#   + <the corresponding line of Wine's>
# DIFFERENCES: "- line" (only on the stand-in) and "+ line" (only under Wine), as diff prints.
#
# An entry is seen when every one of its "-" and "+" lines is among the differences. Prints the
# entries seen, then every difference that no seen entry accounts for; exits 1 if there is one.
# Entries not seen are listed as no longer observed (not a failure: the sides came closer).

function flush_entry() {
    if (entry_lines > 0 || entry_title != "") {
        entries++
        title[entries] = entry_title
        documented[entries] = entry_documented
        reason[entries] = entry_reason
        count[entries] = entry_lines
        for (i = 1; i <= entry_lines; i++) line[entries, i] = entry_line[i]
    }
    entry_title = ""; entry_documented = ""; entry_reason = ""; entry_lines = 0
    field = ""
}

FILENAME == ARGV[1] {
    if ($0 ~ /^#/) next
    if ($0 ~ /^[ \t]*$/) { flush_entry(); next }
    if ($0 ~ /^difference: /) { entry_title = substr($0, 13); field = ""; next }
    if ($0 ~ /^documented: /) { entry_documented = substr($0, 13); field = "documented"; next }
    if ($0 ~ /^reason: /) { entry_reason = substr($0, 9); field = "reason"; next }
    if ($0 ~ /^[-+] /) { entry_line[++entry_lines] = $0; field = ""; next }
    if (field == "documented" && $0 ~ /^ /) {
        entry_documented = entry_documented "\n               " substr($0, 2)
        next
    }
    if (field == "reason" && $0 ~ /^ /) { entry_reason = entry_reason "\n            " substr($0, 2); next }
    printf "known differences, line %d: not understood: %s\n", FNR, $0
    malformed = 1
    next
}

{ observed[$0] = 1; order[++observed_count] = $0 }

END {
    flush_entry()
    seen_count = 0
    for (e = 1; e <= entries; e++) {
        seen[e] = count[e] > 0
        for (i = 1; i <= count[e]; i++) if (!(line[e, i] in observed)) seen[e] = 0
        if (seen[e]) {
            seen_count++
            for (i = 1; i <= count[e]; i++) covered[line[e, i]] = 1
        }
    }
    printf "known differences seen: %d of %d\n", seen_count, entries
    for (e = 1; e <= entries; e++) {
        if (!seen[e]) continue
        printf "  * %s\n    documented: %s\n    reason: %s\n", title[e], documented[e], reason[e]
    }
    for (e = 1; e <= entries; e++) {
        if (!seen[e]) printf "  no longer observed: %s\n", title[e]
    }
    fresh = 0
    for (k = 1; k <= observed_count; k++) {
        if (!(order[k] in covered)) {
            if (fresh == 0) print "NEW differences (- stand-in only, + Wine only):"
            print "  " order[k]
            fresh++
        }
    }
    if (fresh > 0 || malformed) {
        printf "transcript: %d new difference line(s)\n", fresh
        exit 1
    }
    print "transcript: no new differences"
}
