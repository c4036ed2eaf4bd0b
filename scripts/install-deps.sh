#!/usr/bin/env bash
# Installs the Debian packages that tavrel needs and that are missing.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh demo   that, plus what the offline demo's server needs
#   scripts/install-deps.sh bench  that of run, plus curl and gnuplot-nox (the benchmark builds
#                                  without tests; gnuplot draws its plot)
#   scripts/install-deps.sh test   all of the above, plus what the test suite, the sanitizers,
#                                  memcheck, the real-server tests and the Windows cross-build need
#   scripts/install-deps.sh wine   that of test, plus Wine, to run the Windows build (Debian 12:
#                                  the wine launcher and the 64-bit wine64)
# As root it installs them with apt-get, its output going to build/install-deps.log (named on
# failure). Otherwise it prints the command to run as root and fails.
# Exit status: 0 all present or installed; 1 missing and not installed; 2 unknown profile.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

profile=${1:-run}
packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev ca-certificates)
case $profile in
run | demo | bench | test | wine) ;;
*)
    echo "install-deps.sh: unknown profile '$profile' (run, demo, bench, test or wine)" >&2
    exit 2
    ;;
esac
if [[ $profile == demo || $profile == test || $profile == wine ]]; then
    packages+=(googletest libgtest-dev libgmock-dev libssl-dev)
fi
if [[ $profile == bench || $profile == test || $profile == wine ]]; then
    packages+=(curl)
fi
if [[ $profile == bench ]]; then
    packages+=(gnuplot-nox)
fi
if [[ $profile == test || $profile == wine ]]; then
    packages+=(valgrind clang-format g++-mingw-w64-x86-64)
    # The real peers of the end-to-end tests (tinyproxy-bin: the program without its service).
    packages+=(nginx-light tinyproxy-bin)
fi
if [[ $profile == wine ]]; then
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
    echo "install them as root, then run this again:" >&2
    if command -v sudo >/dev/null; then
        echo "  sudo sh -c '$install_command'" >&2
    else
        echo "  su -c '$install_command'" >&2
    fi
    exit 1
fi

log="$repo/build/install-deps.log"
mkdir -p "$repo/build"
echo "installing ${missing[*]} with apt-get (output in build/install-deps.log)..." >&2
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    echo "apt-get failed; the last lines of $log:" >&2
    tail -n 15 "$log" >&2
    exit 1
fi
