#!/usr/bin/env bash
# Lists the tests that a ctest log (BUILD_DIR/Testing/Temporary/LastTest.log) reports as
# skipped, one line each with the first line of the reason GoogleTest printed for the skip:
#   skipped NAME: REASON
# Prints nothing when no test was skipped or the log is missing.
#   scripts/skipped-tests.sh LOG
set -euo pipefail
[[ -f $1 ]] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next }
    /: Skipped$/ { getline reason; next }
    /^Skip regular expression found in output/ {
        print "skipped " name ": " (reason == "" ? "(no reason given)" : reason)
    }
' "$1"
