#!/usr/bin/env bash
# The packages that scripts/package.sh made, as a user gets them:
#   - the Debian package: its files, a stripped binary, the dependencies dpkg-shlibdeps found;
#     unpacked into a temporary root (dpkg -x), its tavrel fetches the demo server's page through
#     http_proxy on loopback and prints it twice;
#   - each Windows zip: exactly tavrel.exe, README.md and LICENSE in one top folder, the program
#     a console executable for the zip's architecture.
#   tests/packages/packages_test.sh [PACKAGE_DIR [DEMO_SERVER]]
# Defaults: build/packages and build/release/demo/tavrel-demo-server. Exit status 0 when every
# check passed; each failed check is named.
set -euo pipefail
cd "$(dirname "$0")/../.."
packages=${1:-build/packages}
demo_server=${2:-build/release/demo/tavrel-demo-server}

# The processor each zip's tavrel.exe is built for, as file(1) names it.
declare -A windows_machines=(
    [x64]="PE32+ executable (console) x86-64"
)

failures=0
fail() {
    echo "packages_test: $*" >&2
    failures=$((failures + 1))
}

work=$(mktemp -d)
server_pid=
cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

debs=("$packages"/tavrel_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
    echo "packages_test: expected one tavrel_*.deb in $packages (bash scripts/package.sh)" >&2
    exit 1
}
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[[ $(dpkg-deb -f "$deb" Package) == tavrel ]] || fail "$deb: the package is not named tavrel"

# The files, without the folders that hold them.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
expected=$'./usr/bin/tavrel\n./usr/share/doc/tavrel/LICENSE\n./usr/share/doc/tavrel/README.md'
[[ $files == "$expected" ]] || fail "$deb holds"$'\n'"$files"$'\n'"instead of"$'\n'"$expected"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libcurl4; do
    [[ ", $depends" == *", $library "* ]] || fail "$deb: Depends ($depends) lacks $library"
done

dpkg -x "$deb" "$work/root"
program=$work/root/usr/bin/tavrel
[[ $(file -b "$program") == *", stripped"* ]] || fail "$program is not stripped: $(file -b "$program")"
cmp -s README.md "$work/root/usr/share/doc/tavrel/README.md" || fail "$deb: README.md differs"
cmp -s LICENSE "$work/root/usr/share/doc/tavrel/LICENSE" || fail "$deb: LICENSE differs"

# The packaged program against the demo server, as its proxy; the page as curl gets it through
# the same proxy.
"$demo_server" --port-file "$work/port" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $work/port ]] && break
    sleep 0.05
done
if [[ ! -s $work/port ]]; then
    fail "the demo server did not start: $(cat "$work/server.out")"
else
    proxy=http://127.0.0.1:$(cat "$work/port")
    curl -q -s --max-time 20 --proxy "$proxy" -o "$work/page" http://www.example.com/ ||
        fail "curl could not fetch the page through the demo server"
    cat "$work/page" "$work/page" >"$work/expected"
    status=0
    env -u HTTPS_PROXY -u https_proxy -u ALL_PROXY -u all_proxy -u NO_PROXY -u no_proxy \
        http_proxy="$proxy" timeout 30 "$program" >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq 0 ]] || fail "the packaged tavrel ended with status $status"
    [[ -s $work/page ]] && cmp -s "$work/out" "$work/expected" ||
        fail "the packaged tavrel printed"$'\n'"$(cat "$work/out")"$'\n'"instead of the page twice"
    [[ ! -s $work/err ]] || fail "the packaged tavrel wrote to standard error: $(cat "$work/err")"
fi

for arch in "${!windows_machines[@]}"; do
    zip=$packages/tavrel-$version-windows-$arch.zip
    if [[ ! -f $zip ]]; then
        fail "$zip is missing"
        continue
    fi
    top=tavrel-$version-windows-$arch
    listed=$(cmake -E tar tf "$zip" | sort)
    expected="$top/LICENSE"$'\n'"$top/README.md"$'\n'"$top/tavrel.exe"
    [[ $listed == "$expected" ]] || fail "$zip holds"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"
    mkdir -p "$work/$arch"
    zip_path=$(realpath "$zip")
    (cd "$work/$arch" && cmake -E tar xf "$zip_path")
    machine=$(file -b "$work/$arch/$top/tavrel.exe")
    [[ $machine == "${windows_machines[$arch]}"* ]] || fail "$zip: tavrel.exe is $machine"
    cmp -s LICENSE "$work/$arch/$top/LICENSE" || fail "$zip: LICENSE differs"
done

if [[ $failures -gt 0 ]]; then
    echo "packages_test: $failures checks failed" >&2
    exit 1
fi
echo "packages_test: $(basename "$deb") and the Windows zips passed"
