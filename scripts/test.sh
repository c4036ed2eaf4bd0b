#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. release build (warnings as errors): the whole suite, the binary under valgrind memcheck;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite;
#   3. ThreadSanitizer: the client's, the stand-in's and the integration tests;
#   4. the Windows cross-build of client/, app/ and tavrel.exe's allocator policy, with the
#      policy's tests (compile and link only);
#   5. wine: the Windows build run under Wine, on Wine's own WinHTTP and kernel32: the allocator
#      policy's tests built with tavrel.exe's own toolchain, the client's and the console
#      driver's tests cross-built with MinGW, the end-to-end and hostile-peer rows against
#      tavrel.exe, and (when present) the differential transcript;
#   6. packages: scripts/package.sh's Debian package and Windows zip, unpacked and tried, and an
#      install and uninstall (tests/packages/);
#   7. the committed clang-format style.
# Stops at the first failure. Set TAVREL_STAGES (e.g. "release tsan") to run only some stages.
# Each ctest run's output is kept in build/test-logs/PRESET.log; each skipped test is named,
# with its reason, after its stage.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
stages=${TAVREL_STAGES:-release asan tsan windows wine packages format}
log_dir=build/test-logs
mkdir -p "$log_dir"
passed=0
failed=0
skipped=0
stage_skips=()

# The closing line; skipped tests are named only when there are some.
summary() {
    local extra=""
    [[ $skipped -gt 0 ]] && extra=", $skipped skipped"
    echo "tests: $passed passed, $failed failed$extra"
}

# Every package of every stage is checked once, before any stage runs.
if ! scripts/install-deps.sh test; then
    echo "stopped before the first stage: packages are missing (see above)"
    summary
    exit 1
fi

# The skipped tests of the stage so far, with their reasons.
print_stage_skips() {
    if [[ ${#stage_skips[@]} -gt 0 ]]; then
        printf '  %s\n' "${stage_skips[@]}"
    fi
    stage_skips=()
}

# Runs ctest for a preset, adds its counts to the totals, and fails the script when it fails.
run_ctest() {
    local preset=$1
    shift
    local log="$log_dir/$preset.log"
    local status=0
    ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log" || status=$?
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
    # A skipped test (GTEST_SKIP, e.g. no namespaces for the real servers) counts as not failed
    # in ctest's line; it is counted apart here so that it stays visible.
    local skips
    skips=$(grep -c ' (Skipped)$' "$log" || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1] - skips))
        skipped=$((skipped + skips))
    fi
    local skip
    while IFS= read -r skip; do
        stage_skips+=("$skip")
    done < <(scripts/skipped-tests.sh "build/$preset/Testing/Temporary/LastTest.log")
    if [[ $status -ne 0 ]]; then
        echo "ctest's output is kept in $log"
        print_stage_skips
        summary
        exit "$status"
    fi
}

# Runs a test script as one test: counted as passed, or the script stops here.
run_script_test() {
    if bash "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "failed: $*"
        summary
        exit 1
    fi
}

configure_and_build() {
    local preset=$1
    shift
    cmake --preset "$preset" -DTAVREL_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs" "$@"
}

# The Windows program: client/ and app/ cross-compiled against the system's WinHTTP, with the
# win32 thread model it ships with (preset windows, build/windows), and its allocator's tests.
build_windows_program() {
    configure_and_build windows
}

# Wine for the wine stage: a prefix of our own under build/ (created on first use, about 4 s)
# and a persistent wineserver for it, started here and stopped by stop_wine. Every Wine
# program's output goes to a file: the helper processes that a Wine session starts inherit the
# streams of the program that started them and outlive it.
wineserver_pid=
start_wine() {
    export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all
    # No Mono or Gecko: nothing to install, nothing fetched from the network.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    trap stop_wine EXIT
    # The server names its socket's folder in $WINEPREFIX/wineserver; a stale name must not pass
    # for a live server.
    rm -f "$WINEPREFIX/wineserver"
    wineserver -f -p >"$log_dir/wineserver.log" 2>&1 &
    wineserver_pid=$!
    # Wine programs started before the server listens would start a server of their own, so
    # wait (at most 10 s) for its socket, or for it to end.
    local waited=0
    until wineserver_listening || ! kill -0 "$wineserver_pid" 2>/dev/null || ((waited >= 100)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    wineboot -i >"$log_dir/wineboot.log" 2>&1
}

# True when the wineserver of $WINEPREFIX has its socket in place.
wineserver_listening() {
    [[ -f $WINEPREFIX/wineserver ]] || return 1
    local folder device inode
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    folder=${TMPDIR:-/tmp}/$(<"$WINEPREFIX/wineserver")/$(printf 'server-%x-%x' "$device" "$inode")
    [[ -S $folder/socket ]]
}

# Ends the Wine session's processes (wineserver -k reaches exactly those of our prefix), then
# the wineserver by its PID.
stop_wine() {
    [[ -n $wineserver_pid ]] || return 0
    wineserver -k >>"$log_dir/wineserver.log" 2>&1 || true
    local waited=0
    while kill -0 "$wineserver_pid" 2>/dev/null && ((waited < 50)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -9 "$wineserver_pid" 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
    wineserver_pid=
}

for stage in $stages; do
    echo "=== $stage ==="
    stage_start=$SECONDS
    case $stage in
    release)
        configure_and_build release
        run_ctest release
        ;;
    asan)
        configure_and_build asan
        run_ctest asan -LE memcheck
        ;;
    tsan)
        configure_and_build tsan --target client_tests console_driver_tests platform_tests integration_tests
        run_ctest tsan
        ;;
    windows)
        build_windows_program
        echo "windows cross-build: tavrel.exe and its allocator's tests compiled and linked"
        ;;
    wine)
        build_windows_program
        configure_and_build windows-tests
        configure_and_build wine
        start_wine
        run_ctest windows
        run_ctest windows-tests
        run_ctest wine
        echo "known Wine differences (each row keeps its documented expectation):"
        # None seen is no failure: the stage has passed by now.
        wine_log=build/wine/Testing/Temporary/LastTest.log
        { grep -h '^\[ known Wine difference \]' "$wine_log" || true; } |
            sort -u | sed 's/^\[ known Wine difference \] /  /'
        if [[ -f scripts/wine-transcript.sh ]]; then
            bash scripts/wine-transcript.sh
        fi
        stop_wine
        ;;
    packages)
        # The packages' test fetches through the demo server.
        configure_and_build release --target tavrel-demo-server
        bash scripts/package.sh
        run_script_test tests/packages/packages_test.sh
        run_script_test tests/packages/install_test.sh
        ;;
    format)
        git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
        echo "format: clean"
        ;;
    *)
        echo "unknown stage: $stage" >&2
        exit 2
        ;;
    esac
    echo "=== $stage: done in $((SECONDS - stage_start)) s"
    print_stage_skips
done

summary
