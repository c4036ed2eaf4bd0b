#!/usr/bin/env bash
# Starts `wine ARGS...` with the address space laid out without randomisation, and with Wine's
# files of the user kept in this tree. Wine must map the shared user data at a fixed address
# early in every process; with randomisation on, about one start in two thousand finds something
# of the kernel's there already and ends at once ("failed to map the shared user data:
# c0000018", status 1, nothing of the program run). A layout without randomisation is the same
# at every start, so a layout that starts once starts every time.
# What Wine writes beside its prefix for the user (the menus and desktop files of the programs a
# prefix installs, fontconfig's cache) goes to build/wine-home, given as HOME and the XDG
# folders. TAVREL_WINE_LOADER names the program to start in place of `wine` (bench/wine/run.sh:
# Wine's loader itself, so that the process measured is the one that runs the program).
set -euo pipefail
home=$(cd "$(dirname "$0")/../../.." && pwd)/build/wine-home
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache
exec setarch "$(uname -m)" --addr-no-randomize "${TAVREL_WINE_LOADER:-wine}" "$@"
