#!/usr/bin/env bash
# Installs the Debian packages that tavrel needs and that are missing.
#   scripts/install-deps.sh run      what building and running the program needs
#   scripts/install-deps.sh demo     that, plus what the offline demo's server needs
#   scripts/install-deps.sh bench    that of run, plus curl and gnuplot-nox (the benchmark builds
#                                    without tests; gnuplot draws its plots)
#   scripts/install-deps.sh package  that of run, plus what scripts/package.sh needs: the
#                                    MinGW-w64 cross-compiler, dpkg-dev and file (dpkg-shlibdeps)
#   scripts/install-deps.sh test     all of the above, plus everything any stage of
#                                    scripts/test.sh needs: the test suite, the sanitizers,
#                                    memcheck, the real-server tests, the Windows cross-build, Wine
#                                    (Debian 12: the wine launcher and the 64-bit wine64)
#   scripts/install-deps.sh wine     the same as test
# As root it installs them with apt-get, its output appended to build/install-deps.log under a
# dated header line (the file is named on failure). Otherwise it prints the command to run as
# root and fails.
# Exit status: 0 all present or installed; 1 missing and not installed; 2 unknown profile.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

profile=${1:-run}
packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev ca-certificates)
case $profile in
run | demo | bench | package | test) ;;
wine) profile=test ;;
*)
    echo "install-deps.sh: unknown profile '$profile' (run, demo, bench, package or test)" >&2
    exit 2
    ;;
esac
if [[ $profile == demo || $profile == test ]]; then
    packages+=(googletest libgtest-dev libgmock-dev libssl-dev)
fi
if [[ $profile == bench || $profile == test ]]; then
    # bench/run.sh and bench/wine/plot.sh draw their tables with gnuplot.
    packages+=(curl gnuplot-nox)
fi
if [[ $profile == package || $profile == test ]]; then
    # The Windows zip's cross-compiler; dpkg-shlibdeps (dpkg-dev), which reads binaries with file.
    packages+=(g++-mingw-w64-x86-64 dpkg-dev file)
fi
if [[ $profile == test ]]; then
    packages+=(valgrind clang-format)
    # The real peers of the end-to-end tests (tinyproxy-bin: the program without its service).
    packages+=(nginx-light tinyproxy-bin)
    # The wine stage: the Windows build run under Wine.
    packages+=(wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

install_command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "tavrel needs these Debian packages: ${missing[*]}" >&2
    if command -v sudo >/dev/null; then
        echo "install them as root, then run this again:" >&2
        echo "  sudo sh -c '$install_command'" >&2
    else
        # No sudo: su would ask for a root password, which many machines do not have.
        echo "run this from a root shell, then run this again:" >&2
        echo "  $install_command" >&2
    fi
    exit 1
fi

log="$repo/build/install-deps.log"
mkdir -p "$repo/build"
echo "installing ${missing[*]} with apt-get (output in build/install-deps.log)..." >&2
export DEBIAN_FRONTEND=noninteractive
echo "=== $(date -u '+%Y-%m-%d %H:%M:%S UTC') install-deps.sh $profile: ${missing[*]}" >>"$log"
if ! { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; } >>"$log" 2>&1; then
    echo "apt-get failed; the last lines of $log:" >&2
    tail -n 15 "$log" >&2
    exit 1
fi
