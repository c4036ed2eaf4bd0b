#!/usr/bin/env bash
# Installs what is missing, builds tavrel alone (the app preset: no tests, no test dependencies)
# and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset app >/dev/null
cmake --build --preset app --target tavrel
exec build/app/app/tavrel "$@"
