#!/usr/bin/env bash
# Installs what is missing (the package profile), then builds the program's packages into
# build/packages/ (emptied first):
#   tavrel_VERSION_ARCH.deb             the Linux program: Debian package (CPack DEB), the binary
#                                       stripped, its manual page, README, licence, Debian
#                                       copyright file and changelog, dependencies computed by
#                                       dpkg-shlibdeps
#   tavrel-VERSION-windows-ARCH.zip     the Windows program, cross-built with MinGW-w64:
#                                       tavrel.exe (stripped), README.txt for Windows users,
#                                       LICENSE
# Each comes from a Release build tree of its own, build/package/NAME; the builds' and CPack's
# output goes to build/package/NAME.log (its end is shown on a failure). Progress on standard
# error, each package's path on standard output.
#   bash scripts/package.sh [--output DIR] [--trees DIR]
# --output: the packages' folder instead of build/packages, one that is empty or absent;
# --trees: the build trees' folder instead of build/package.
#
# The same sources give the same packages, byte for byte: every time stamp in them is
# SOURCE_DATE_EPOCH (the caller's, or else the last commit's time, or else the changelog's
# newest entry's), which CPack gives to the packages' members, in UTC whatever TZ says (a zip's
# DOS times are local times); folders are 0755 and files 0644 (the program 0755) under any
# umask, as this runs with umask 022 (as dpkg-buildpackage does); the compressed files carry none
# (package_files.cmake). tavrel.exe is linked with 0 as its PE header's time (the build runs
# without SOURCE_DATE_EPOCH, which the linker would write there instead, so that a tree linked
# at an earlier commit holds the same exe as a fresh one); CPack's strip then writes
# SOURCE_DATE_EPOCH there (binutils' strip writes the time of day when it is not set).
set -euo pipefail
cd "$(dirname "$0")/.."
# The folders that CPack makes for the packages' members take their modes from the umask.
umask 022

default_out=build/packages
out=$default_out
trees=build/package
while [[ $# -gt 0 ]]; do
    case $1 in
    --output | --trees)
        [[ $# -ge 2 ]] || {
            echo "package.sh: $1 needs a folder" >&2
            exit 2
        }
        if [[ $1 == --output ]]; then out=$2; else trees=$2; fi
        shift 2
        ;;
    *)
        echo "package.sh: unknown argument '$1' (--output DIR, --trees DIR)" >&2
        exit 2
        ;;
    esac
done

scripts/install-deps.sh package

# The packages' time. git may refuse a clone that another user owns; reading its log is safe.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -c safe.directory="$PWD" log -1 --format=%ct 2>/dev/null || true)
fi
if [[ -z $SOURCE_DATE_EPOCH ]]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)
fi
epoch=$SOURCE_DATE_EPOCH
unset SOURCE_DATE_EPOCH

# The Windows zips: one per architecture, each from its MinGW-w64 toolchain file.
declare -A windows_toolchains=(
    [x64]=cmake/toolchains/mingw-w64-x86_64.cmake
    [x86]=cmake/toolchains/mingw-w64-i686.cmake
)

if [[ $out == "$default_out" ]]; then
    rm -rf "$out"
elif [[ -n $(ls -A "$out" 2>/dev/null) ]]; then
    echo "package.sh: $out is not empty" >&2
    exit 2
fi
mkdir -p "$out" "$trees"

# package NAME [CONFIGURE OPTIONS...]: configures and builds the program in build/package/NAME,
# then has CPack make its package and moves it into build/packages/.
package() {
    local name=$1
    shift
    local tree=$trees/$name log=$trees/$name.log
    echo "packaging $name (log: $log)..." >&2
    if ! {
        cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF \
            -DTAVREL_BUILD_BENCH=OFF -DTAVREL_HARDENING=ON "$@" &&
            cmake --build "$tree" --target tavrel &&
            rm -rf "$tree/cpack" &&
            (cd "$tree" && SOURCE_DATE_EPOCH=$epoch TZ=UTC0 cpack -B cpack)
    } >"$log" 2>&1; then
        echo "packaging $name failed; the last lines of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi
    local made
    for made in "$tree"/cpack/*.deb "$tree"/cpack/*.zip; do
        [[ -f $made ]] || continue
        mv "$made" "$out/"
        echo "$out/$(basename "$made")"
    done
}

package linux
for arch in $(printf '%s\n' "${!windows_toolchains[@]}" | sort); do
    package "windows-$arch" --toolchain "$PWD/${windows_toolchains[$arch]}"
done
