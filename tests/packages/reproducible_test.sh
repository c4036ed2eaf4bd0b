#!/usr/bin/env bash
# The packages are reproducible: scripts/package.sh run again, from a copy of the sources at
# another path, with build trees of its own made afresh, under another umask (077), time zone
# (UTC+12:45, as a POSIX TZ string: no time zone data needed) and locale, gives the packages
# in PACKAGE_DIR byte for byte (the same sources, the same SOURCE_DATE_EPOCH).
# For a package that differs it names the first differing byte and shows how the listings of
# the two differ (members' sizes and times).
#   tests/packages/reproducible_test.sh [PACKAGE_DIR]
# Default: build/packages, which scripts/package.sh made. The second build's trees and packages
# are kept under build/ only while the test runs (its output in them, shown on a failure).
set -euo pipefail
cd "$(dirname "$0")/../.."
packages=${1:-build/packages}
compgen -G "$packages/tavrel*" >/dev/null || {
    echo "reproducible_test: no packages in $packages (bash scripts/package.sh)" >&2
    exit 1
}

mkdir -p build
work=$(mktemp -d "$PWD/build/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The tracked files as they are in the working tree, without git: the time comes from here.
epoch=${SOURCE_DATE_EPOCH:-$(git -c safe.directory="$PWD" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)}
mkdir "$work/other-sources"
git -c safe.directory="$PWD" ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/other-sources"
locale=C.UTF-8
[[ $(locale 2>/dev/null | sed -n 's/^LC_CTYPE="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p') != C.UTF-8 ]] || locale=C
if ! (
    umask 077
    cd "$work/other-sources"
    SOURCE_DATE_EPOCH=$epoch TZ=CHAST-12:45 LC_ALL=$locale LANG=$locale \
        bash scripts/package.sh --output "$work/packages" --trees "$work/trees"
) >"$work/package.log" 2>&1; then
    echo "reproducible_test: the second scripts/package.sh failed:" >&2
    tail -n 30 "$work/package.log" >&2
    exit 1
fi

failures=0
fail() {
    echo "reproducible_test: $*" >&2
    failures=$((failures + 1))
}

# The members of a package, with their sizes and times.
listing() {
    case $1 in
    *.deb) dpkg-deb -c "$1" ;;
    *) cmake -E tar tvf "$1" ;;
    esac
}

names() { (cd "$1" && find . -type f | sort); }
[[ $(names "$packages") == "$(names "$work/packages")" ]] ||
    fail "the second build made"$'\n'"$(names "$work/packages")"$'\n'"not"$'\n'"$(names "$packages")"

compared=0
for first in "$packages"/*; do
    second=$work/packages/$(basename "$first")
    [[ -f $second ]] || continue
    compared=$((compared + 1))
    cmp -s "$first" "$second" && continue
    fail "$(basename "$first") differs: $(cmp "$first" "$second" 2>&1 | head -n 1)"$'\n'"$(diff \
        <(listing "$first") <(listing "$second"))"
done

if [[ $failures -gt 0 ]]; then
    echo "reproducible_test: $failures checks failed" >&2
    exit 1
fi
echo "reproducible_test: $compared packages built again from a copy elsewhere, umask 077," \
    "TZ=CHAST-12:45 and LC_ALL=$locale, byte for byte the same"
