#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross-built tests' emulator) and passes its
# output on. The output goes through a file, not the caller's pipe: a Wine helper process that
# the run starts (a wineserver, when none is running yet) inherits the program's streams and
# would hold the pipe open long after the program has ended.
# A run whose Wine process lost its link to the wineserver ("wine client error:…", whatever the
# program was doing) is started once more, and a line on standard error says so; the program's
# own outcomes are never retried.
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
run "$@"
if failure=$(grep -m 1 '^wine client error:' "$output"); then
    echo "[ restarted ] $*: $failure" >&2
    run "$@"
fi
cat "$output"
exit "$status"
