#!/usr/bin/env bash
# The offline demo: starts the project's local server on loopback and runs tavrel through it
# as its proxy, so the page is printed without any network.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo
cmake --preset release >/dev/null
cmake --build --preset release --target tavrel tavrel-demo-server >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

build/release/demo/tavrel-demo-server --port-file "$work/port" >/dev/null &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $work/port ]] && break
    sleep 0.05
done
[[ -s $work/port ]] || { echo "the demo server did not start" >&2; exit 1; }

env -u HTTPS_PROXY -u https_proxy -u ALL_PROXY -u all_proxy -u NO_PROXY -u no_proxy \
    http_proxy="http://127.0.0.1:$(cat "$work/port")" build/release/app/tavrel
echo
