#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. release build (warnings as errors): the whole suite, the binary under valgrind memcheck;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite;
#   3. ThreadSanitizer: the client's, the stand-in's and the integration tests;
#   4. the Windows cross-build of client/ and app/ (compile and link only);
#   5. the committed clang-format style.
# Stops at the first failure. Set TAVREL_STAGES (e.g. "release tsan") to run only some stages.
# Each ctest run's output is kept in build/test-logs/PRESET.log.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

jobs=$(nproc)
stages=${TAVREL_STAGES:-release asan tsan windows format}
log_dir=build/test-logs
mkdir -p "$log_dir"
passed=0
failed=0
skipped=0

# The closing line; skipped tests are named only when there are some.
summary() {
    local extra=""
    [[ $skipped -gt 0 ]] && extra=", $skipped skipped"
    echo "tests: $passed passed, $failed failed$extra"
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
    if [[ $status -ne 0 ]]; then
        echo "ctest's output is kept in $log"
        summary
        exit "$status"
    fi
}

configure_and_build() {
    local preset=$1
    shift
    cmake --preset "$preset" -DTAVREL_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs" "$@"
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
        cmake -S . -B build/windows -G Ninja \
            --toolchain "$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DTAVREL_WERROR=ON >/dev/null
        cmake --build build/windows -j "$jobs"
        echo "windows cross-build: tavrel.exe compiled and linked"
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
done

summary
