#!/usr/bin/env bash
# Installs the Debian packages that tavrel needs and that are missing.
#   scripts/install-deps.sh run      what building and running the program needs (dpkg-dev for
#                                    dpkg-buildflags, the hardening flags)
#   scripts/install-deps.sh demo     that, plus what the offline demo's server needs
#   scripts/install-deps.sh bench    that of run, plus curl, gnuplot-nox and time (the benchmark
#                                    builds without tests; gnuplot draws its plots; GNU time
#                                    measures bench/wine's peaks)
#   scripts/install-deps.sh bench-wine  that of bench, plus what bench/wine/run.sh needs: the
#                                    MinGW-w64 cross-compilers and Wine (wine32 from i386)
#   scripts/install-deps.sh package  that of run, plus what scripts/package.sh needs: the
#                                    MinGW-w64 cross-compilers for x64 and x86, file (for
#                                    dpkg-dev's dpkg-shlibdeps), lintian
#   scripts/install-deps.sh test     all of the above, plus everything any stage of
#                                    scripts/test.sh needs: the test suite, the sanitizers,
#                                    memcheck, the real-server tests, the Windows cross-builds,
#                                    Wine (Debian 12: the wine launcher, the 64-bit wine64 and,
#                                    from the i386 architecture, the 32-bit wine32)
#   scripts/install-deps.sh wine     the same as test
# As root it installs them with apt-get, first adding the i386 architecture to dpkg when a
# package needs it, its output appended to build/install-deps.log under a dated header line
# (the file is named on failure), and empties apt's cache of downloaded packages afterwards. In a
# tree that another user owns, what it creates there (build/, the log) is given to that user.
# Otherwise it prints the commands to run as root and fails.
# Exit status: 0 all present or installed; 1 missing and not installed; 2 unknown profile.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

profile=${1:-run}
# dpkg-dev: dpkg-buildflags, Debian's hardening flags for the builds a user gets.
packages=(cmake ninja-build g++ pkg-config libcurl4-openssl-dev ca-certificates dpkg-dev)
case $profile in
run | demo | bench | bench-wine | package | test) ;;
wine) profile=test ;;
*)
    echo "install-deps.sh: unknown profile '$profile' (run, demo, bench, bench-wine, package or test)" >&2
    exit 2
    ;;
esac
if [[ $profile == demo || $profile == test ]]; then
    packages+=(googletest libgtest-dev libgmock-dev libssl-dev)
fi
if [[ $profile == bench || $profile == bench-wine || $profile == test ]]; then
    # bench/run.sh and bench/wine/plot.sh draw their tables with gnuplot; bench/wine/run.sh
    # takes its peaks from GNU time (/usr/bin/time).
    packages+=(curl gnuplot-nox time)
fi
if [[ $profile == bench-wine ]]; then
    # bench/wine/run.sh: the Windows build and its floors, run under Wine for x64 and x86.
    packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386)
fi
if [[ $profile == package || $profile == test ]]; then
    # The Windows zips' cross-compilers; file, with which dpkg-shlibdeps (dpkg-dev, in every
    # profile) reads binaries; lintian, Debian's check of the .deb.
    packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 file lintian)
fi
if [[ $profile == test ]]; then
    packages+=(valgrind clang-format)
    # The fuzz stage: clang-14 with libFuzzer and its sanitizer runtimes (libclang-rt-14-dev,
    # which libclang-common-14-dev only recommends), and llvm-symbolizer (llvm-14) for traces
    # with file and line.
    packages+=(clang-14 libfuzzer-14-dev libclang-rt-14-dev llvm-14)
    # The real peers of the end-to-end tests (tinyproxy-bin: the program without its service).
    packages+=(nginx-light tinyproxy-bin)
    # The wine stage: the Windows builds run under Wine, the 32-bit one on wine32.
    packages+=(wine wine64 wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# A package of another architecture (NAME:ARCH) needs that architecture added to dpkg first.
add_architectures=()
for p in "${missing[@]}"; do
    [[ $p == *:* ]] || continue
    arch=${p##*:}
    if [[ $arch != "$(dpkg --print-architecture)" ]] &&
        ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [[ " ${add_architectures[*]} " != *" $arch "* ]]; then
        add_architectures+=("$arch")
    fi
done

install_command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]} && apt-get clean"
for arch in "${add_architectures[@]}"; do
    install_command="dpkg --add-architecture $arch && $install_command"
done
if [[ $(id -u) -ne 0 ]]; then
    echo "tavrel needs these Debian packages: ${missing[*]}" >&2
    if [[ ${#add_architectures[@]} -gt 0 ]]; then
        echo "and, for those of another architecture, dpkg's ${add_architectures[*]} architecture" >&2
    fi
    if command -v sudo >/dev/null; then
        echo "install them as root, then run this again:" >&2
        echo "  sudo sh -c '$install_command'" >&2
    else
        # No sudo: su would ask for a root password, which many machines do not have.
        echo "run this from a root shell, then run this again:" >&2
        echo "  $install_command" >&2
    fi
    exit 1
fi

log="$repo/build/install-deps.log"
# Root installing for a clone that another user owns leaves nothing there that the owner cannot
# write: build/ and the log, when this creates them, become the tree's owner's.
owner=$(stat -c %u:%g "$repo")
created=()
[[ -d $repo/build ]] || created+=("$repo/build")
[[ -f $log ]] || created+=("$log")
mkdir -p "$repo/build"
touch "$log"
[[ $owner == 0:0 || ${#created[@]} -eq 0 ]] || chown "$owner" "${created[@]}"
echo "installing ${missing[*]} with apt-get (output in build/install-deps.log)..." >&2
export DEBIAN_FRONTEND=noninteractive
echo "=== $(date -u '+%Y-%m-%d %H:%M:%S UTC') install-deps.sh $profile: ${missing[*]}" >>"$log"
for arch in "${add_architectures[@]}"; do
    echo "adding the $arch architecture to dpkg (dpkg --add-architecture $arch)" | tee -a "$log" >&2
    dpkg --add-architecture "$arch"
done
if ! { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; } >>"$log" 2>&1; then
    echo "apt-get failed; the last lines of $log:" >&2
    tail -n 15 "$log" >&2
    exit 1
fi
# The downloaded packages are not needed once installed (about 0.8 GB for the test profile); the
# command printed for a user other than root ends the same way.
apt-get clean >>"$log" 2>&1 || true
