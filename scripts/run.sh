#!/usr/bin/env bash
# Installs what is missing, builds tavrel alone (the app preset: no tests, no test dependencies)
# into build/app/app/tavrel and runs it. The program prints no newline of its own; this script
# adds one after its output so that the shell's prompt starts on a line of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset app >/dev/null
cmake --build --preset app --target tavrel
status=0
build/app/app/tavrel "$@" || status=$?
echo
exit "$status"
