#!/usr/bin/env bash
# Keeps a Wine prefix only while the Wine that made it is the one installed. A prefix made
# before a part of Wine was added can stop working altogether: once wine32 is installed beside
# wine64, every program in a prefix made without it fails ("could not load kernel32.dll, status
# c0000135"), while a prefix made afterwards runs 64-bit and 32-bit programs alike. The stamp of
# the installed Wine (its Debian packages with their versions and architectures, and what
# `wine --version` says) is kept in the prefix; a prefix without it, or with another, is
# removed, and the next Wine program that starts in it makes it anew.
#   tests/support/wine/prefix_for_installed_wine.sh PREFIX
# Run it while no wineserver serves PREFIX. Prints a line when it removed the prefix.
set -euo pipefail
prefix=${1:?usage: prefix_for_installed_wine.sh PREFIX}
stamp_file=$prefix/tavrel-wine-stamp

stamp=$({
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture} ${Version}\n' \
        'wine*' 'libwine*' 2>/dev/null || true
} | awk '$1 == "ii" { print $2, $3 }' | sort)
stamp+=$'\n'$(wine --version 2>/dev/null </dev/null || true)

if [[ -d $prefix && -n $(ls -A "$prefix") ]] &&
    ! { [[ -f $stamp_file ]] && [[ $(<"$stamp_file") == "$stamp" ]]; }; then
    [[ $(realpath "$prefix") != / ]] || { echo "prefix_for_installed_wine.sh: not removing /" >&2; exit 2; }
    rm -rf "$prefix"
    echo "the Wine prefix $prefix was made by another Wine than the one installed: removed, to be made anew"
fi
mkdir -p "$prefix"
printf '%s\n' "$stamp" >"$stamp_file"
