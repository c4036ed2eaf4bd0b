#!/usr/bin/env bash
# Install and uninstall from a build tree (default build/package/linux, which scripts/package.sh
# configures): `cmake --install --strip` into a fresh prefix and into one that already holds a
# folder of its own, then `--target uninstall` removes both installs, and only them.
#   tests/packages/install_test.sh [BUILD_DIR]
# The build's own record of earlier installs (install-manifests/) is put aside for the test
# and restored afterwards, so that uninstall here touches only the test's prefixes.
set -euo pipefail
cd "$(dirname "$0")/../.."
tree=${1:-build/package/linux}
[[ -f $tree/cmake_install.cmake ]] || {
    echo "install_test: $tree is not a configured build tree (bash scripts/package.sh)" >&2
    exit 1
}

work=$(mktemp -d)
manifests=$tree/install-manifests
aside=$work/install-manifests
[[ -d $manifests ]] && mv "$manifests" "$aside"
cleanup() {
    rm -rf "$manifests"
    [[ -d $aside ]] && mv "$aside" "$manifests"
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "install_test: $*" >&2
    failures=$((failures + 1))
}

# The files and folders under a folder, one per line, relative to it.
contents() { (cd "$1" && find . -mindepth 1 | sort); }

fresh=$work/fresh
lived_in=$work/lived-in
mkdir -p "$lived_in/bin" "$lived_in/share/doc"
echo "not tavrel's" >"$lived_in/bin/other"
before=$(contents "$lived_in")

for prefix in "$fresh" "$lived_in"; do
    cmake --install "$tree" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
        fail "installing into $prefix failed: $(cat "$work/install.log")"
    for file in bin/tavrel share/man/man1/tavrel.1.gz \
        share/doc/tavrel/{README.md,LICENSE,copyright,changelog.gz}; do
        [[ -f $prefix/$file ]] || fail "$prefix/$file was not installed"
    done
    [[ $(file -b "$prefix/bin/tavrel") == *", stripped"* ]] || fail "--strip left $prefix/bin/tavrel unstripped"
done

cmake --build "$tree" --target uninstall >"$work/uninstall.log" 2>&1 ||
    fail "uninstall failed: $(cat "$work/uninstall.log")"
[[ ! -e $fresh ]] || fail "uninstall left in the fresh prefix:"$'\n'"$(contents "$fresh")"
[[ $(contents "$lived_in") == "$before" ]] ||
    fail "uninstall left the other prefix as"$'\n'"$(contents "$lived_in")"$'\n'"not"$'\n'"$before"

if [[ $failures -gt 0 ]]; then
    echo "install_test: $failures checks failed" >&2
    exit 1
fi
echo "install_test: installed into two prefixes and uninstalled from both"
