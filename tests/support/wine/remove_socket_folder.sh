#!/usr/bin/env bash
# Removes the folder that the wineserver of WINEPREFIX made for its socket (wine-XXXXXX in
# TMPDIR or /tmp, named in $WINEPREFIX/wineserver) once the server has ended: the server leaves
# it behind with its lock file, and the next server of a prefix without that name makes
# another. A server folder that still holds a socket stays, and so does the name.
#   WINEPREFIX=PREFIX tests/support/wine/remove_socket_folder.sh
set -u
[[ -f ${WINEPREFIX:?}/wineserver ]] || exit 0
name=$(<"$WINEPREFIX/wineserver")
[[ $name == wine-* && $name != */* ]] || exit 0
folder=${TMPDIR:-/tmp}/$name
for server in "$folder"/server-*; do
    [[ -d $server && ! -e $server/socket ]] || continue
    rm -f "$server/lock"
    rmdir "$server" 2>/dev/null
done
if rmdir "$folder" 2>/dev/null; then
    rm -f "$WINEPREFIX/wineserver"
fi
exit 0
