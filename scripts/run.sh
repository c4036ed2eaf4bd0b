#!/usr/bin/env bash
# Installs what is missing, builds tavrel alone (the app preset: no tests, no test dependencies)
# into build/app/app/tavrel and runs it. Standard output carries only the program's output: the
# build's output goes to build/app-build.log; the first build says so in one line on standard
# error, a failed one shows the log's last lines there, and a rebuild is silent. The program
# prints no newline of its own; this script adds one after its output so that the shell's prompt
# starts on a line of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
log=build/app-build.log
mkdir -p build
configure=:
if [[ ! -f build/app/build.ninja ]]; then
    echo "building tavrel in build/app (log: $log)..." >&2
    configure="cmake --preset app"
fi
if ! { $configure && cmake --build --preset app --target tavrel; } >"$log" 2>&1; then
    echo "the build failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
status=0
build/app/app/tavrel "$@" || status=$?
echo
exit "$status"
