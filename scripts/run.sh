#!/usr/bin/env bash
# Installs what is missing, builds tavrel alone (the app preset: no tests, no test dependencies)
# into build/app/app/tavrel and runs it. Standard output carries only the program's output: the
# build's output goes to build/app-build.log. Standard error says when packages are installed
# (as root) and when the first build starts, one line each; a failed build shows the log's last
# lines there and ends this with status 1; a rebuild is silent. The program prints no newline of
# its own; this script adds one after its output so that the shell's prompt starts on a line of
# its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
log=build/app-build.log
program=build/app/app/tavrel

# The build writes build/, build/app/ and the log: say so plainly when they are another user's
# (root's, after a build as root in this clone).
for path in build build/app "$log"; do
    if [[ -e $path && ! -w $path ]]; then
        echo "run.sh: $PWD/$path belongs to $(stat -c %U "$path"), and you cannot write it;" \
            "as root, remove $PWD/build or give it to you (chown -R $(id -un): $PWD/build)," \
            "then run this again" >&2
        exit 1
    fi
done
mkdir -p build
configure=:
# A tree configured before the preset asked for the hardened build is configured again.
if [[ ! -f build/app/build.ninja ]] ||
    ! grep -qx 'TAVREL_HARDENING:BOOL=ON' build/app/CMakeCache.txt 2>/dev/null; then
    echo "building tavrel in build/app (log: $log)..." >&2
    configure="cmake --preset app"
fi
if ! { $configure && cmake --build --preset app --target tavrel; } >"$log" 2>&1 || [[ ! -x $program ]]; then
    echo "run.sh: the build failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
fi
status=0
"$program" "$@" || status=$?
echo
exit "$status"
