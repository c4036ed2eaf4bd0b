#!/usr/bin/env bash
# The Wine runner's restart and judging, on a fake `wine` put first on PATH: each row scripts what
# the fake prints, the result file it writes and its status at the first start and at a second
# one, and states the status the runner must pass on, whether it starts the program again, and a
# text its output must hold. A run is started again only when Wine lost its server before the
# program printed anything; a run that printed, failed or succeeded, keeps its own outcome; a run
# with a complete result file is judged by it, in both directions.
#   run_under_wine_test.sh RUNNER
set -euo pipefail
runner=${1:?usage: run_under_wine_test.sh RUNNER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The fake: start N runs the script "start-N" of the row, with the program's arguments. A script
# writes the program's result file with `result FAILURES`, or `result_cut` for one that the
# program did not finish.
cat >"$work/bin/wine" <<'FAKE'
#!/usr/bin/env bash
count=$(($(cat "$FAKE_WINE_DIR/starts" 2>/dev/null || echo 0) + 1))
echo "$count" >"$FAKE_WINE_DIR/starts"
result_path() {
    local path=${GTEST_OUTPUT#xml:Z:}
    echo "${path//\\//}"
}
result() {
    printf '<testsuites tests="1" failures="%s" disabled="0" errors="0" name="AllTests">\n</testsuites>\n' \
        "$1" >"$(result_path)"
}
result_cut() {
    printf '<testsuites tests="1" failures="0" disabled="0" errors="0" name="AllTests">\n' >"$(result_path)"
}
source "$FAKE_WINE_DIR/start-$count"
FAKE
chmod +x "$work/bin/wine"

lost='echo "wine client error:4c: read: Connection reset by peer"; exit 1'
passes='echo "[  OK  ] Case"; exit 0'
failures=0
# check NAME FIRST SECOND EXPECTED_STATUS EXPECTED_STARTS EXPECTED_TEXT (empty: any output)
check() {
    local name=$1 expected_status=$4 expected_starts=$5 text=$6
    local dir=$work/$name
    mkdir -p "$dir"
    printf '%s\n' "$2" >"$dir/start-1"
    printf '%s\n' "$3" >"$dir/start-2"
    local status=0
    FAKE_WINE_DIR=$dir WINEPREFIX=$work/prefix PATH=$work/bin:$PATH \
        bash "$runner" program.exe Case >"$dir/out" 2>&1 || status=$?
    local starts
    starts=$(cat "$dir/starts" 2>/dev/null || echo 0)
    if [[ $status -ne $expected_status || $starts -ne $expected_starts ]] ||
        { [[ -n $text ]] && ! grep -qF -- "$text" "$dir/out"; }; then
        echo "FAIL $name: status $status (expected $expected_status), started $starts times" \
            "(expected $expected_starts), output:"
        sed 's/^/    /' "$dir/out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "a lost server before the program printed is started again" "$lost" "$passes" 0 2 \
    "[ restarted ] program.exe Case: wine client error:4c"
check "the restarted run's log keeps the first run" "$lost" "$passes" 0 2 \
    "first run: wine client error:4c: read: Connection reset by peer"
check "a second lost server is the outcome" "$lost" "$lost" 1 2 "wine client error:"
check "a failed check beside a lost server is the program's outcome" \
    'echo "case.cpp:12: check failed: ok"; '"$lost" "$passes" 1 1 "check failed: ok"
check "an exhausted address space is the program's outcome" \
    'echo "libgcc_s.so.1 must be installed for pthread_exit to work"; '"$lost" "$passes" 1 1 \
    "libgcc_s.so.1"
check "a success beside a lost server is not run again" \
    'echo "wine client error:4c: read: Connection reset by peer"; exit 0' "$passes" 0 1 \
    "wine client error:"
check "a failure without a lost server is passed on" 'echo "[ FAIL ] Case"; exit 3' "$passes" 3 1 \
    "[ FAIL ] Case"
check "a silent failure is passed on" 'exit 1' "$passes" 1 1 ""
check "a success is passed on" "$passes" "$lost" 0 1 "[  OK  ] Case"
# A completed run is judged by the program's result file, not by Wine's status after it.
check "a passing result beside Wine's failed status is a pass" \
    'echo "[  OK  ] Case"; result 0; echo "wine client error:4c: read: Connection reset by peer"; exit 1' \
    "$passes" 0 1 "[ judged by its result ] program.exe Case: Wine's status 1, the program's result 0"
check "a failing result beside Wine's status 0 is a failure" \
    'echo "[ FAIL ] Case"; result 1; exit 0' "$passes" 1 1 "the program's result 1"
check "a result the program did not finish keeps Wine's status" \
    'echo "[ RUN  ] Case"; result_cut; exit 1' "$passes" 1 1 "[ RUN  ] Case"
check "a passing result with Wine's status 0 is a pass" 'echo "[  OK  ] Case"; result 0; exit 0' \
    "$lost" 0 1 "[  OK  ] Case"
exit $((failures > 0))
