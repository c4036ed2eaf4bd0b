# The tree's Wine session, for every Wine path of the tree (the wine stage of scripts/test.sh,
# scripts/wine-transcript.sh, bench/wine/run.sh): sourced, not run.
#   source tests/support/wine/wine_session.sh
#   wine_session_start NAME FOLDER || ...   # NAME starts the messages; the logs go to FOLDER
#   ...
#   wine_session_stop
#
# The session is the tree's shared prefix, build/wine-prefix (made anew whenever the installed
# Wine changes: prefix_for_installed_wine.sh), with Wine's files of the user in build/wine-home
# (every Wine program starts through wine_fixed_layout.sh), and a persistent wineserver for it,
# started here, before any Wine program, and stopped by wine_session_stop. It exports
# WINEPREFIX and WINEDLLOVERRIDES: no Mono or Gecko, so nothing is installed or fetched from the
# network, and no menu entries. The server's output goes to FOLDER/wineserver.log, wineboot's to
# FOLDER/wineboot.log: the helper processes of a Wine session inherit the streams of the program
# that started them and outlive it, so they never get a pipe that someone waits on.
#
# wine_session_start fails, with the reason on standard error, when another wineserver still
# serves the prefix after 10 s (Wine started by hand, or another of the tree's Wine paths: a
# server ends a few seconds after its last program), when the server does not start, or when
# wineboot fails. wine_session_renewed holds the line that says the prefix was made anew (empty
# when it was kept). wine_session_stop ends exactly the session's processes and removes the
# server's socket folder; it does nothing when no session was started.

wine_session_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
wine_session_tools=$wine_session_root/tests/support/wine
wine_session_pid=
wine_session_log=
wine_session_renewed=

wine_session_start() {
    local name=$1 folder=$2
    export WINEPREFIX=$wine_session_root/build/wine-prefix
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    mkdir -p "$folder"
    wine_session_log=$folder/wineserver.log
    if ! timeout 10 wineserver -w 2>/dev/null; then
        echo "$name: a wineserver still serves $WINEPREFIX (another Wine path of the tree, or" \
            "Wine started by hand?): let it end, or end it with" \
            "WINEPREFIX=$WINEPREFIX wineserver -k" >&2
        return 1
    fi
    wine_session_renewed=$("$wine_session_tools/prefix_for_installed_wine.sh" "$WINEPREFIX") ||
        return 1
    # The server names its socket's folder in $WINEPREFIX/wineserver; a stale name must not pass
    # for a live server.
    rm -f "$WINEPREFIX/wineserver"
    wineserver -f -p >"$wine_session_log" 2>&1 &
    wine_session_pid=$!
    # Wine programs started before the server listens would start a server of their own, so
    # wait (at most 10 s) for its socket, or for it to end.
    local waited=0
    until wine_session_listening || ! kill -0 "$wine_session_pid" 2>/dev/null ||
        ((waited >= 100)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    if ! kill -0 "$wine_session_pid" 2>/dev/null; then
        echo "$name: no wineserver for $WINEPREFIX (is one running already?):" >&2
        cat "$wine_session_log" >&2
        wait "$wine_session_pid" 2>/dev/null || true
        wine_session_pid=
        return 1
    fi
    if ! timeout 120 "$wine_session_tools/wine_fixed_layout.sh" wineboot -i \
        >"$folder/wineboot.log" 2>&1; then
        echo "$name: wineboot failed in $WINEPREFIX (see $folder/wineboot.log)" >&2
        return 1
    fi
}

# True when the wineserver of $WINEPREFIX has its socket in place.
wine_session_listening() {
    [[ -f $WINEPREFIX/wineserver ]] || return 1
    local folder device inode
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    folder=${TMPDIR:-/tmp}/$(<"$WINEPREFIX/wineserver")/$(printf 'server-%x-%x' "$device" "$inode")
    [[ -S $folder/socket ]]
}

# Ends the session's processes (wineserver -k reaches exactly those of our prefix), then the
# wineserver by its PID.
wine_session_stop() {
    [[ -n $wine_session_pid ]] || return 0
    wineserver -k >>"$wine_session_log" 2>&1 || true
    local waited=0
    while kill -0 "$wine_session_pid" 2>/dev/null && ((waited < 50)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -9 "$wine_session_pid" 2>/dev/null || true
    wait "$wine_session_pid" 2>/dev/null || true
    wine_session_pid=
    "$wine_session_tools/remove_socket_folder.sh"
}
