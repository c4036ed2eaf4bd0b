#!/usr/bin/env bash
# Installs what is missing (the package profile), then builds the program's packages into
# build/packages/ (emptied first):
#   tavrel_VERSION_ARCH.deb             the Linux program: Debian package (CPack DEB), the binary
#                                       stripped, README and licence, dependencies computed by
#                                       dpkg-shlibdeps
#   tavrel-VERSION-windows-ARCH.zip     the Windows program, cross-built with MinGW-w64:
#                                       tavrel.exe (stripped), README.md, LICENSE
# Each comes from a Release build tree of its own, build/package/NAME; the builds' and CPack's
# output goes to build/package/NAME.log (its end is shown on a failure). Progress on standard
# error, each package's path on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package

# The Windows zips: one per architecture, each from its MinGW-w64 toolchain file.
declare -A windows_toolchains=(
    [x64]=cmake/toolchains/mingw-w64-x86_64.cmake
)

out=build/packages
trees=build/package
rm -rf "$out"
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
            -DTAVREL_BUILD_BENCH=OFF "$@" &&
            cmake --build "$tree" --target tavrel &&
            rm -rf "$tree/cpack" &&
            (cd "$tree" && cpack -B cpack)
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
for arch in "${!windows_toolchains[@]}"; do
    package "windows-$arch" --toolchain "$PWD/${windows_toolchains[$arch]}"
done
