#!/usr/bin/env bash
# Installs the Debian packages that tavrel needs and that are missing.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh demo   that, plus what the offline demo's server needs
#   scripts/install-deps.sh test   that, plus what the test suite, the sanitizers, memcheck,
#                                  the Windows cross-build and the benchmark need
#   scripts/install-deps.sh wine   that, plus Wine, to run the Windows build (Debian 12: the
#                                  wine launcher and the 64-bit wine64)
# As root it installs with apt-get; otherwise it prints the command to run and fails.
set -euo pipefail

profile=${1:-run}
packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev ca-certificates)
if [[ $profile == demo || $profile == test || $profile == wine ]]; then
    packages+=(googletest libgtest-dev libgmock-dev libssl-dev)
fi
if [[ $profile == test || $profile == wine ]]; then
    packages+=(valgrind curl clang-format g++-mingw-w64-x86-64)
fi
if [[ $profile == wine ]]; then
    packages+=(wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "tavrel needs these packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
