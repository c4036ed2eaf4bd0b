#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross-built tests' emulator) and passes its
# output and status on. The output goes through a file, not the caller's pipe: a Wine helper
# process that the run starts (a wineserver, when none is running yet) inherits the program's
# streams and would hold the pipe open long after the program has ended.
#
# A run that completed is judged by its result: the program writes it, whole, to the file that
# GTEST_OUTPUT names (GoogleTest's XML; the minimal runner writes the same form), and once that
# file holds its closing tag its counts decide the status, 0 with no failure and no error, 1
# otherwise, whatever status Wine gave after it (Wine can lose its server while the program's
# threads end, and report a failure the program never had). A difference is named on standard
# error ("[ judged by its result ] …"). A run without a complete result keeps Wine's status.
#
# A run is started once more only when the program's own outcome is missing: it failed, and all
# it printed is Wine's word that its process lost the wineserver ("wine client error:…" lines and
# nothing else), so the program never got to print anything. A run that printed anything of its
# own, or that succeeded, is the program's outcome and is passed on as it is, whatever Wine
# printed beside it. A restart is named on standard error ("[ restarted ] …"), followed by the
# first run's output and status, so the log keeps both runs.
# Needs WINEPREFIX; WINEDEBUG=-all keeps Wine's own diagnostics out of the output.
set -u
if [[ -z ${WINEPREFIX:-} ]]; then
    echo "run_under_wine.sh: set WINEPREFIX to a prefix of your own" >&2
    exit 2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-wine-XXXXXX")
trap 'rm -rf "$work"' EXIT
output=$work/output
result=$work/result.xml
# The result file as the program names it: Wine's drive Z: is the root of the file system.
work_absolute=$(cd "$work" && pwd)
export GTEST_OUTPUT="xml:Z:${work_absolute//\//\\}\\result.xml"
run() {
    status=0
    rm -f "$result"
    "$(dirname "$0")/wine_fixed_layout.sh" "$@" </dev/null >"$output" 2>&1 || status=$?
}
# True when the run failed with nothing in its output but lines of Wine's lost server.
outcome_missing() {
    [[ $status -ne 0 ]] && grep -q '^wine client error:' "$output" &&
        ! grep -v -q -e '^wine client error:' -e '^[[:space:]]*$' "$output"
}
# The status that the program's complete result file gives, or nothing without one.
status_from_result() {
    [[ -f $result ]] && grep -q '</testsuites>' "$result" || return 0
    local counts
    counts=$(grep -m 1 -o '<testsuites [^>]*>' "$result") || return 0
    if [[ $counts == *' failures="0"'* && $counts == *' errors="0"'* ]]; then
        echo 0
    elif [[ $counts =~ \ failures=\"[0-9]+\" && $counts =~ \ errors=\"[0-9]+\" ]]; then
        echo 1
    fi
}
run "$@"
if outcome_missing; then
    echo "[ restarted ] $*: $(grep -m 1 '^wine client error:' "$output")" >&2
    sed 's/^/  first run: /' "$output" >&2
    echo "  first run: status $status" >&2
    run "$@"
fi
judged=$(status_from_result)
if [[ -n $judged && $judged -ne $status ]]; then
    echo "[ judged by its result ] $*: Wine's status $status, the program's result $judged" >&2
    status=$judged
fi
cat "$output"
exit "$status"
