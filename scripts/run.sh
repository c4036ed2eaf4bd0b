#!/usr/bin/env bash
# Installs what is missing, builds tavrel (release preset) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release --target tavrel
exec build/release/app/tavrel "$@"
