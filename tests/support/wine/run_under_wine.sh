#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross-built tests' emulator) and passes its
# output and status on. The output goes through a file, not the caller's pipe: a Wine helper
# process that the run starts (a wineserver, when none is running yet) inherits the program's
# streams and would hold the pipe open long after the program has ended.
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
output=$(mktemp "${TMPDIR:-/tmp}/tavrel-wine-XXXXXX")
trap 'rm -f "$output"' EXIT
run() {
    status=0
    "$(dirname "$0")/wine_fixed_layout.sh" "$@" </dev/null >"$output" 2>&1 || status=$?
}
# True when the run failed with nothing in its output but lines of Wine's lost server.
outcome_missing() {
    [[ $status -ne 0 ]] && grep -q '^wine client error:' "$output" &&
        ! grep -v -q -e '^wine client error:' -e '^[[:space:]]*$' "$output"
}
run "$@"
if outcome_missing; then
    echo "[ restarted ] $*: $(grep -m 1 '^wine client error:' "$output")" >&2
    sed 's/^/  first run: /' "$output" >&2
    echo "  first run: status $status" >&2
    run "$@"
fi
cat "$output"
exit "$status"
