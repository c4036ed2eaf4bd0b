#!/usr/bin/env bash
# The tree's Wine session (wine_session.sh) on a fake `wine` and `wineserver` put first on PATH,
# in a copy of the tree's Wine scripts (so the prefix is the copy's build/wine-prefix): a session
# starts its server before wineboot, with the tree's prefix, home and overrides, and its stop
# ends that server by its PID and removes the socket folder; a start fails, saying why, when
# another server still serves the prefix, when the server does not start and when wineboot
# fails, and leaves no server of its own running.
#   wine_session_test.sh SESSION_SCRIPTS_FOLDER
set -euo pipefail
scripts=${1:?usage: wine_session_test.sh SESSION_SCRIPTS_FOLDER}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/tests/support/wine" "$work/bin" "$work/tmp"
cp "$scripts"/wine_session.sh "$scripts"/prefix_for_installed_wine.sh \
    "$scripts"/remove_socket_folder.sh "$scripts"/wine_fixed_layout.sh "$tree/tests/support/wine/"

# The fake server: -w waits (for ever while FAKE_BUSY is set); -f -p names its socket folder as
# a wineserver does, listens on the socket until it is ended, and removes the socket then; -k
# ends the server that -f -p started.
cat >"$work/bin/wineserver" <<'FAKE'
#!/usr/bin/env bash
case $1 in
-w) [[ -z ${FAKE_BUSY:-} ]] || sleep 60; exit 0 ;;
-k) [[ -f $FAKE_DIR/server.pid ]] && kill "$(<"$FAKE_DIR/server.pid")"; exit 0 ;;
-f)
    [[ -z ${FAKE_NO_SERVER:-} ]] || { echo "fake wineserver: cannot start" >&2; exit 1; }
    name=wine-fake
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    folder=$TMPDIR/$name/$(printf 'server-%x-%x' "$device" "$inode")
    mkdir -p "$folder"
    echo "$name" >"$WINEPREFIX/wineserver"
    echo $$ >"$FAKE_DIR/server.pid"
    exec perl -MIO::Socket::UNIX -e '
        my $path = shift;
        $SIG{TERM} = sub { unlink $path; exit 0 };
        my $socket = IO::Socket::UNIX->new(Local => $path, Listen => 1) or die "socket: $!";
        sleep 1 while 1;' "$folder/socket"
    ;;
esac
exit 2
FAKE
# The fake wine: records its arguments and HOME; wineboot fails while FAKE_WINEBOOT_FAILS is set.
cat >"$work/bin/wine" <<'FAKE'
#!/usr/bin/env bash
[[ ${1:-} == --version ]] && { echo "wine-fake"; exit 0; }
echo "$* HOME=$HOME" >>"$FAKE_DIR/wine.log"
[[ ${1:-} == wineboot && -n ${FAKE_WINEBOOT_FAILS:-} ]] && exit 1
exit 0
FAKE
chmod +x "$work/bin/wineserver" "$work/bin/wine"

failures=0
fail() {
    echo "FAIL $1: $2"
    [[ -f $3 ]] && sed 's/^/    /' "$3"
    failures=$((failures + 1))
}

# session NAME [VARIABLE=VALUE...]: starts and stops a session in a shell of its own, with the
# fakes' settings; writes NAME's status of the start to $dir/status and its facts to $dir/facts.
session() {
    local name=$1
    shift
    dir=$work/$name
    mkdir -p "$dir"
    rm -f "$work/server.pid"
    env "$@" FAKE_DIR="$work" TMPDIR="$work/tmp" PATH="$work/bin:$PATH" \
        bash -c '
        source "$1/tests/support/wine/wine_session.sh"
        status=0
        wine_session_start session "$2" 2>"$2/stderr" || status=$?
        echo "$status" >"$2/status"
        {
            echo "prefix=$WINEPREFIX"
            echo "overrides=${WINEDLLOVERRIDES:-}"
            echo "pid=$wine_session_pid"
            [[ -n $wine_session_pid ]] && kill -0 "$wine_session_pid" 2>/dev/null && echo "server running"
        } >"$2/facts"
        wine_session_stop
        pid=$(cat "'"$work"'/server.pid" 2>/dev/null || true)
        [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "server left running" >>"$2/facts"
        ls "$TMPDIR" >"$2/socket-folders"
        [[ -f $WINEPREFIX/wineserver ]] && echo "socket name left" >>"$2/facts"
        true' session "$tree" "$dir"
}

session starts
if [[ $(<"$work/starts/status") != 0 ]]; then
    fail "a session starts" "status $(<"$work/starts/status")" "$work/starts/stderr"
elif ! grep -qx "prefix=$tree/build/wine-prefix" "$work/starts/facts" ||
    ! grep -qx "overrides=mscoree,mshtml,winemenubuilder.exe=" "$work/starts/facts" ||
    ! grep -qx "server running" "$work/starts/facts"; then
    fail "a session starts" "its prefix, overrides or server:" "$work/starts/facts"
elif ! grep -qx "wineboot -i HOME=$tree/build/wine-home" "$work/wine.log"; then
    fail "a session starts" "wineboot was not run in the tree's home:" "$work/wine.log"
else
    echo "ok   a session starts: the tree's prefix, home and overrides, its server, wineboot"
fi
if grep -q "left" "$work/starts/facts" || [[ -s $work/starts/socket-folders ]]; then
    fail "a session stops" "something is left:" "$work/starts/facts"
else
    echo "ok   a session stops: its server ended, the socket folder and its name removed"
fi

# check NAME TEXT VARIABLE=VALUE: the start fails with TEXT on standard error, and nothing of
# the session is left running.
check() {
    local name=$1 text=$2
    shift 2
    session "$name" "$@"
    if [[ $(<"$dir/status") == 0 ]] || ! grep -qF -- "$text" "$dir/stderr"; then
        fail "$name" "status $(<"$dir/status"), standard error:" "$dir/stderr"
    elif grep -q "left" "$dir/facts"; then
        fail "$name" "something is left:" "$dir/facts"
    else
        echo "ok   $name"
    fi
}

check "another server serves the prefix" "a wineserver still serves" FAKE_BUSY=1
check "the server does not start" "no wineserver for" FAKE_NO_SERVER=1
check "wineboot fails" "wineboot failed" FAKE_WINEBOOT_FAILS=1

[[ $failures -eq 0 ]] || { echo "$failures failed"; exit 1; }
