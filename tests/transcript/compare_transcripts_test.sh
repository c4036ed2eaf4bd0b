#!/usr/bin/env bash
# The comparison's gate: a difference that no seen entry accounts for fails it, an entry counts
# only when all its lines are seen, and a known difference alone passes.
#   compare_transcripts_test.sh AWK_SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/known" <<'KNOWN'
# a comment
difference: one line differs
documented: the stand-in
reason: because
 it does
- seq: stand-in text
+ seq: wine text

difference: two lines must both be seen
documented: neither
reason: a pair
- other: a
+ other: b
KNOWN

failures=0
# check NAME EXPECTED_STATUS EXPECTED_TEXT DIFFERENCE_LINES...
check() {
    local name=$1 expected=$2 text=$3
    shift 3
    printf '%s\n' "$@" | sed '/^$/d' >"$work/differences"
    local status=0
    awk -f "$script" "$work/known" "$work/differences" >"$work/out" 2>&1 || status=$?
    if [[ $status -ne $expected ]] || ! grep -qF -- "$text" "$work/out"; then
        echo "FAIL $name: status $status (expected $expected), output:"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "no differences" 0 "no new differences" ""
check "a known difference" 0 "one line differs" "- seq: stand-in text" "+ seq: wine text"
check "a new difference" 1 "+ seq: something else" "- seq: stand-in text" "+ seq: something else"
check "an entry half seen accounts for nothing" 1 "+ other: b" "+ other: b"
check "a known and a new one" 1 "- fresh: line" "- seq: stand-in text" "+ seq: wine text" \
    "- fresh: line"
check "an entry not seen is listed" 0 "no longer observed: two lines must both be seen" \
    "- seq: stand-in text" "+ seq: wine text"
check "the reason's continuation is kept" 0 "it does" "- seq: stand-in text" "+ seq: wine text"
exit $((failures > 0))
