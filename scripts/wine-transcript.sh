#!/usr/bin/env bash
# The differential transcript: runs the same program of platform call sequences natively on
# the stand-in and, cross-built with MinGW, under Wine on Wine's own WinHTTP and kernel32, both
# against the transcript server on loopback; then compares the two transcripts against the
# checked-in list of known differences (tests/transcript/known_differences.txt). Prints the
# known differences that were seen; exits non-zero on any difference not in the list.
#
# Uses WINEPREFIX and the wineserver of the caller when WINEPREFIX is set (the wine stage of
# scripts/test.sh); otherwise starts the tree's Wine session (tests/support/wine/wine_session.sh)
# and stops it at the end. Output files: build/transcript/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${TAVREL_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
out=$root/build/transcript
known=$root/tests/transcript/known_differences.txt
mkdir -p "$out"

# Runs a build step with its output in build/transcript/build.log, shown when the step fails.
quietly() {
    if ! "$@" >"$out/build.log" 2>&1; then
        tail -n 40 "$out/build.log" >&2
        echo "wine-transcript: failed: $*" >&2
        exit 1
    fi
}

for tool in wine wineserver x86_64-w64-mingw32-g++; do
    if ! command -v "$tool" >/dev/null; then
        echo "wine-transcript: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

# The native program and the server in the release preset's tree (configured when missing), and
# the same program for Windows in the windows preset's, the tree of scripts/test.sh's windows
# stage: only their own targets.
native=$root/build/release
[[ -f $native/CMakeCache.txt ]] || quietly cmake --preset release
quietly cmake --build --preset release -j "$jobs" --target tavrel-transcript tavrel-transcript-server
windows=$root/build/windows
quietly cmake --preset windows
quietly cmake --build --preset windows -j "$jobs" --target tavrel-transcript

native_program=$native/tests/transcript/tavrel-transcript
server_program=$native/tests/transcript/tavrel-transcript-server
windows_program=$windows/tests/transcript/tavrel-transcript.exe

source tests/support/wine/wine_session.sh
server_pid=
cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    wine_session_stop
}
trap cleanup EXIT

export WINEDEBUG=${WINEDEBUG:--all}
if [[ -z ${WINEPREFIX:-} ]]; then
    wine_session_start wine-transcript "$out" || exit 1
    [[ -z $wine_session_renewed ]] || echo "$wine_session_renewed"
fi

rm -f "$out/ports"
"$server_program" --port-file "$out/ports" >"$out/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    [[ -f $out/ports ]] && break
    sleep 0.1
done
if [[ ! -f $out/ports ]]; then
    echo "wine-transcript: the transcript server did not start (see $out/server.log)" >&2
    exit 1
fi
read -r server_port refused_port <"$out/ports"
proxy=http://127.0.0.1:$server_port

# run SIDE GROUP ARGS...: one group of sequences on one side, into $out/SIDE-GROUP.txt. The
# program's output goes to a file (the first wine process would hand a pipe to the wineserver).
run() {
    local side=$1 group=$2
    shift 2
    local file=$out/$side-$group.txt
    # A fixed locale: Wine converts a response head from the ANSI code page it derives from it.
    local -a environment=(env -u http_proxy -u https_proxy -u all_proxy -u no_proxy -u LANG
        -u LC_CTYPE LC_ALL=C.UTF-8)
    [[ $group == proxied ]] && environment+=("http_proxy=$proxy")
    local -a program=("$native_program")
    [[ $side == wine ]] && program=(tests/support/wine/wine_fixed_layout.sh "$windows_program")
    local status=0
    timeout 120 "${environment[@]}" "${program[@]}" "$group" "$@" >"$file" 2>"$file.err" ||
        status=$?
    if [[ $status -ne 0 ]]; then
        echo "wine-transcript: $side $group exited with $status (see $file.err)" >&2
        exit 1
    fi
}

for side in native wine; do
    run "$side" local
    run "$side" proxied
    run "$side" refused "$refused_port"
    # Windows' text-mode stdout ends lines in CR LF; notes ("#") are not compared.
    cat "$out/$side-local.txt" "$out/$side-proxied.txt" "$out/$side-refused.txt" |
        tr -d '\r' | grep -v '^#' >"$out/$side.transcript" || true
done

# An exchange that never completed says nothing about either side, even when both agree.
if grep -h 'no completion within' "$out/native.transcript" "$out/wine.transcript"; then
    echo "wine-transcript: an exchange did not complete (above)" >&2
    exit 1
fi

diff --old-line-format='- %L' --new-line-format='+ %L' --unchanged-line-format='' \
    "$out/native.transcript" "$out/wine.transcript" >"$out/differences.txt" || true
wine --version >"$out/wine-version.txt" 2>&1 || true
echo "transcript: $(wc -l <"$out/native.transcript") lines on the stand-in," \
    "$(wc -l <"$out/wine.transcript") under Wine ($(cat "$out/wine-version.txt"));" \
    "both in build/transcript/, with the notes in native-*.txt and wine-*.txt"
awk -f tests/transcript/compare_transcripts.awk "$known" "$out/differences.txt"
