#!/usr/bin/env bash
# The packages that scripts/package.sh made, as a user gets them:
#   - the Debian package: lintian finds no error or warning, and even pedantic names no
#     hardening tag; its program hardened (BIND_NOW, the stack protector, fortified functions);
#     its files 0644 and folders 0755, the program 0755; its files, a stripped binary, the
#     dependencies dpkg-shlibdeps found, the copyright file in Debian's machine-readable format
#     with the licence's text; unpacked into a temporary root (dpkg -x), its tavrel fetches the
#     demo server's page through http_proxy on loopback and prints it twice;
#   - each Windows zip: exactly tavrel.exe, README.txt and LICENSE in one top folder, the program
#     a console executable for the zip's architecture whose resources, read back with windres,
#     are its version information and its application manifest, hardened (ASLR, high-entropy
#     VA on x64, NX, the stack protector and fortified functions); every text file with CRLF
#     lines.
#   tests/packages/packages_test.sh [PACKAGE_DIR [DEMO_SERVER]]
# Defaults: build/packages and build/release/demo/tavrel-demo-server. Exit status 0 when every
# check passed; each failed check is named.
set -euo pipefail
cd "$(dirname "$0")/../.."
packages=${1:-build/packages}
demo_server=${2:-build/release/demo/tavrel-demo-server}

# The processor each zip's tavrel.exe is built for, as file(1) names it, and the MinGW-w64
# prefix of the tools that read it.
declare -A windows_machines=(
    [x64]="PE32+ executable (console) x86-64"
    [x86]="PE32 executable (console) Intel 80386"
)
declare -A windows_tools=([x64]=x86_64-w64-mingw32 [x86]=i686-w64-mingw32)
# What tavrel.exe's resources must say, as windres writes them back in resource script form:
# one line each, in this order, among the other lines.
resource_lines() {
    local version=$1 numbers="${1//./, }, 0"
    cat <<EOF
1 VERSIONINFO
 FILEVERSION $numbers
 PRODUCTVERSION $numbers
      VALUE "FileDescription", "downloads one fixed web page and prints it"
      VALUE "FileVersion", "$version"
      VALUE "LegalCopyright", "$(grep -m 1 '^Copyright ' LICENSE)"
      VALUE "OriginalFilename", "tavrel.exe"
      VALUE "ProductName", "tavrel"
      VALUE "ProductVersion", "$version"
1 24 /* RT_MANIFEST */
EOF
}
# The Windows versions that the manifest declares: 7, 8, 8.1, and 10 and 11.
supported_windows=(35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a)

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

# check_copyright DEB FILE: the copyright file in Debian's machine-readable format: the format's
# header paragraph, then one for all files, whose licence text (its lines indented, an empty one
# written " .") is that of LICENSE after its copyright line.
check_copyright() {
    local deb=$1 copyright=$2
    if [[ ! -f $copyright ]]; then
        fail "$deb has no copyright file"
        return
    fi
    local holders header
    holders=$(sed -n 's/^Copyright (c) //p' LICENSE | head -n 1)
    header=$(awk '$0 == "" { exit } { print }' "$copyright")
    [[ $header == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"$'\n'* &&
        $header == *$'\n'"Upstream-Name: tavrel"* ]] ||
        fail "$deb: the copyright file's header paragraph is"$'\n'"$header"
    grep -qxF "Files: *" "$copyright" && grep -qxF "Copyright: $holders" "$copyright" &&
        grep -qxF "License: Expat" "$copyright" ||
        fail "$deb: the copyright file lacks Files: *, Copyright: $holders or License: Expat"
    awk 'text { sub(/^ /, ""); if ($0 == ".") $0 = ""; print } /^License: Expat$/ { text = 1 }' \
        "$copyright" >"$work/licence.copyright"
    awk 'text { print } /^Copyright / { text = 1 }' LICENSE | sed '/./,$!d' >"$work/licence.expected"
    cmp -s "$work/licence.copyright" "$work/licence.expected" ||
        fail "$deb: the copyright file's licence text differs from LICENSE's:"$'\n'"$(diff \
            "$work/licence.expected" "$work/licence.copyright")"
}

# check_windows_readme ZIP ARCH FILE: the README for Windows users, its title naming the version
# and the architecture, every @NAME@ filled in.
check_windows_readme() {
    local zip=$1 arch=$2 readme=$3
    if [[ ! -f $readme ]]; then
        fail "$zip has no README.txt"
        return
    fi
    [[ $(head -n 1 "$readme") == "tavrel $version for Windows ($arch)"$'\r' ]] ||
        fail "$zip: README.txt begins with $(head -n 1 "$readme")"
    ! grep -q '@[A-Za-z_]*@' "$readme" || fail "$zip: README.txt holds an unfilled @NAME@"
}

# check_crlf ZIP FOLDER: every text file in the unpacked zip ends each line in CRLF (Notepad
# before Windows 10 shows LF-only text as one line).
check_crlf() {
    local zip=$1 folder=$2 member
    while IFS= read -r member; do
        [[ $(file -b --mime-encoding "$member") != binary ]] || continue
        ! grep -q $'[^\r]$\|^$' "$member" ||
            fail "$zip: ${member#"$folder"/} has lines without CRLF"
    done < <(find "$folder" -type f | sort)
}

# check_pe_hardening ZIP ARCH EXE: ASLR, high-entropy VA (x64), NX; the stack protector and the
# fortified functions, read back from their failure messages (libssp, linked in).
check_pe_hardening() {
    local zip=$1 arch=$2 exe=$3 characteristics flag
    characteristics=$("${windows_tools[$arch]}-objdump" -p "$exe" |
        sed -n '/^DllCharacteristics/,/^SizeOf/p')
    local wanted=(DYNAMIC_BASE NX_COMPAT)
    [[ $arch != x64 ]] || wanted+=(HIGH_ENTROPY_VA)
    for flag in "${wanted[@]}"; do
        grep -qw "$flag" <<<"$characteristics" || fail "$zip: tavrel.exe lacks $flag"
    done
    grep -qaF 'stack smashing detected' "$exe" || fail "$zip: tavrel.exe has no stack protector"
    grep -qaF 'buffer overflow detected' "$exe" || fail "$zip: tavrel.exe has no fortified functions"
}

# check_resources ZIP ARCH EXE: the exe's resources, read back with windres: the version
# information and one manifest, which declares the supported Windows versions and leaves the
# active code page alone.
check_resources() {
    local zip=$1 arch=$2 exe=$3
    local resources=$work/$arch/resources.rc missing id
    if ! "${windows_tools[$arch]}-windres" -J coff -O rc -i "$exe" -o "$resources" 2>"$work/windres.err"; then
        fail "$zip: windres cannot read tavrel.exe's resources: $(cat "$work/windres.err")"
        return
    fi
    missing=$(resource_lines "$version" | awk 'NR == FNR { want[++n] = $0; next }
        i < n && $0 == want[i + 1] { i++ } END { if (i < n) print want[i + 1] }' - "$resources")
    [[ -z $missing ]] ||
        fail "$zip: tavrel.exe's resources lack, in order,"$'\n'"$missing"$'\n'"in"$'\n'"$(cat "$resources")"
    [[ $(grep -c '^[0-9]* 24 ' "$resources") -eq 1 ]] || fail "$zip: tavrel.exe has not exactly one manifest"
    for id in "${supported_windows[@]}"; do
        grep -qF "<supportedOS Id=\"\"{$id}\"\"/>" "$resources" ||
            fail "$zip: tavrel.exe's manifest does not declare the Windows of supportedOS {$id}"
    done
    ! grep -qi 'activeCodePage' "$resources" || fail "$zip: tavrel.exe's manifest sets the active code page"
}

debs=("$packages"/tavrel_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
    echo "packages_test: expected one tavrel_*.deb in $packages (bash scripts/package.sh)" >&2
    exit 1
}
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
[[ $(dpkg-deb -f "$deb" Package) == tavrel ]] || fail "$deb: the package is not named tavrel"

# lintian's errors and warnings, and its hardening tags down to pedantic ones (its note on
# running as root goes to standard error).
status=0
# Its temporary files (mldbm-elf-*, which it leaves behind) go to the test's folder.
mkdir "$work/tmp"
TMPDIR=$work/tmp lintian -I --pedantic "$deb" >"$work/lintian" 2>"$work/lintian.err" || status=$?
if grep -q '^[EW]: ' "$work/lintian"; then
    fail "lintian on $deb:"$'\n'"$(grep '^[EW]: ' "$work/lintian")"
elif [[ $status -ne 0 ]]; then
    fail "lintian ended with status $status on $deb: $(cat "$work/lintian" "$work/lintian.err")"
fi
! grep -q ' hardening-' "$work/lintian" ||
    fail "lintian -I --pedantic on $deb:"$'\n'"$(grep ' hardening-' "$work/lintian")"

# Every folder 0755 and file 0644, the program 0755, all root's, whatever umask built it.
modes=$(dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $NF); print $1, $2, $NF }' |
    awk '!($1 == "drwxr-xr-x" || $1 == "-rw-r--r--" || ($1 == "-rwxr-xr-x" && $3 == "/usr/bin/tavrel")) ||
         $2 != "root/root"')
[[ -z $modes ]] || fail "$deb: members with other modes or owners:"$'\n'"$modes"

# The files, without the folders that hold them.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
expected=$(printf './usr/%s\n' bin/tavrel share/doc/tavrel/{LICENSE,README.md,changelog.gz,copyright} \
    share/man/man1/tavrel.1.gz)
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

check_copyright "$deb" "$work/root/usr/share/doc/tavrel/copyright"

# check_elf_hardening PROGRAM: what Debian's hardening flags leave in the binary beyond what
# lintian reads (relro is the linker's default, and -fcf-protection's mark is dropped at the link
# by Debian's start files, which lack it).
check_elf_hardening() {
    local program=$1 dynamic symbols
    dynamic=$(readelf -dW "$program")
    grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags: .*NOW' <<<"$dynamic" ||
        fail "$program is not linked with BIND_NOW (-z now)"
    symbols=$(nm -D "$program")
    grep -q ' U __stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
    grep -Eq ' U __[a-z]+_chk' <<<"$symbols" || fail "$program calls no fortified function"
}
check_elf_hardening "$program"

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

for arch in $(printf '%s\n' "${!windows_machines[@]}" | sort); do
    zip=$packages/tavrel-$version-windows-$arch.zip
    if [[ ! -f $zip ]]; then
        fail "$zip is missing"
        continue
    fi
    top=tavrel-$version-windows-$arch
    listed=$(cmake -E tar tf "$zip" | sort)
    expected="$top/LICENSE"$'\n'"$top/README.txt"$'\n'"$top/tavrel.exe"
    [[ $listed == "$expected" ]] || fail "$zip holds"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"
    mkdir -p "$work/$arch"
    zip_path=$(realpath "$zip")
    (cd "$work/$arch" && cmake -E tar xf "$zip_path")
    exe=$work/$arch/$top/tavrel.exe
    machine=$(file -b "$exe")
    [[ $machine == "${windows_machines[$arch]}"* ]] || fail "$zip: tavrel.exe is $machine"
    sed 's/$/\r/' LICENSE | cmp -s - "$work/$arch/$top/LICENSE" ||
        fail "$zip: LICENSE differs from the tree's with CRLF lines"
    check_windows_readme "$zip" "$arch" "$work/$arch/$top/README.txt"
    check_crlf "$zip" "$work/$arch/$top"
    check_resources "$zip" "$arch" "$exe"
    check_pe_hardening "$zip" "$arch" "$exe"
done

if [[ $failures -gt 0 ]]; then
    echo "packages_test: $failures checks failed" >&2
    exit 1
fi
echo "packages_test: $(basename "$deb") and the Windows zips passed"
