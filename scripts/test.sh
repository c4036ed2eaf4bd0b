#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. release build: the whole suite, the binary under valgrind memcheck;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite;
#   3. fuzz: the libFuzzer targets built with clang-14, each target's committed corpus replayed
#      once (tests/fuzz; scripts/fuzz.sh fuzzes for longer);
#   4. ThreadSanitizer: the client's, the stand-in's and the integration tests;
#   5. the Windows cross-builds, for x64 and x86, of client/, app/ and tavrel.exe's allocator
#      policy, with the policy's tests and the interface check (compile and link only);
#   6. wine: both Windows builds run under Wine, on Wine's own WinHTTP and kernel32: the
#      allocator policy's tests built with tavrel.exe's own toolchain, the client's and the
#      console driver's tests cross-built with MinGW, the end-to-end and hostile-peer rows
#      against each tavrel.exe, and the differential transcript (x64);
#   7. packages: scripts/package.sh's Debian package (lintian-clean) and Windows zips, unpacked
#      and tried, an install and uninstall, and the packages built again from fresh trees, byte
#      for byte the same (tests/packages/);
#   8. the committed clang-format style.
# The stages' builds and tests are CMake workflow presets (CMakePresets.json: warnings as errors,
# each stage's targets and tests); their counts come from ctest's JUnit files.
#
# Prints, all on standard output, one line per stage (tests passed, failed and skipped, and
# seconds; for a stage that runs no tests, what it did), under it each reason for skipped tests
# the first time the run meets it, the count of known Wine differences and those whose outcome
# changed (all of them with --wine-differences or TAVREL_WINE_DIFFERENCES=1) and the
# transcript's count, then the totals. Each stage's whole output is kept in
# build/test-logs/STAGE.log; TAVREL_VERBOSE=1 or --verbose shows it as it runs. Stops at the
# first failure, with the failing tests' output (or the end of the log) and the log's name.
# Ctrl-C or SIGTERM ends the step that runs (its process group) and the run, with a line that
# says so and status 130 or 143.
#   bash scripts/test.sh [--verbose] [--wine-differences]
# Set TAVREL_STAGES (e.g. "release tsan" or release,tsan) to run only some stages; an unknown
# name stops it before any stage, with the list of names.
set -euo pipefail
cd "$(dirname "$0")/.."
# One stream for every message, the package check's included.
exec 2>&1

verbose=${TAVREL_VERBOSE:-0}
wine_differences=${TAVREL_WINE_DIFFERENCES:-0}
for argument in "$@"; do
    case $argument in
    --verbose) verbose=1 ;;
    --wine-differences) wine_differences=1 ;;
    *)
        echo "test.sh: unknown argument '$argument' (--verbose, --wine-differences)"
        exit 2
        ;;
    esac
done

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
all_stages="release asan fuzz tsan windows wine packages format"
# TAVREL_STAGES: names from all_stages, separated by spaces or commas, each checked before any
# stage runs.
stages=${TAVREL_STAGES:-$all_stages}
stages=${stages//,/ }
for stage in $stages; do
    if [[ " $all_stages " != *" $stage "* ]]; then
        echo "test.sh: unknown stage '$stage' in TAVREL_STAGES; the stages: $all_stages"
        exit 2
    fi
done
log_dir=build/test-logs
# Every stage writes under build/: say so plainly when it is another user's (root's, after a run
# as root in this clone).
for path in build "$log_dir"; do
    if [[ -e $path && ! -w $path ]]; then
        echo "test.sh: $PWD/$path belongs to $(stat -c %U "$path"), and you cannot write it;" \
            "as root, remove $PWD/build or give it to you (chown -R $(id -un): $PWD/build)," \
            "then run this again"
        exit 1
    fi
done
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

# Every package of every stage is checked once, before any stage runs.
if ! scripts/install-deps.sh test; then
    echo "stopped before the first stage: packages are missing (see above)"
    echo "tests: not a result, no stage ran"
    exit 1
fi

# The lines printed under the stage's line.
notes=()
# The reasons for skipped tests already told in this run, one a line.
told_skip_reasons=""
stage=""

# Each step runs as a job in a process group of its own, which an interrupt ends as a whole.
set -m
step_pid=
interrupted() {
    local signal=$1 status=$2
    trap - INT TERM
    if [[ -n $step_pid ]]; then
        # Disowned first, so that the shell does not report the job's end itself.
        disown "$step_pid" 2>/dev/null || true
        kill -TERM -- "-$step_pid" 2>/dev/null || true
        local waited=0
        while kill -0 -- "-$step_pid" 2>/dev/null && ((waited < 100)); do
            sleep 0.1
            waited=$((waited + 1))
        done
        kill -KILL -- "-$step_pid" 2>/dev/null || true
    fi
    echo
    echo "INTERRUPTED (SIG$signal)${stage:+ in the $stage stage}: the run did not finish"
    echo "tests: not a result, interrupted after $passed passed$([[ $failed -eq 0 ]] || echo " and $failed failed")"
    exit "$status"
}
trap 'interrupted INT 130' INT
trap 'interrupted TERM 143' TERM

# Runs a command with its output appended to LOG, shown as well with --verbose.
logged_to() {
    local to=$1
    shift
    if [[ $verbose == 1 ]]; then
        { "$@" 2>&1 | tee -a "$to"; } &
    else
        "$@" >>"$to" 2>&1 &
    fi
    step_pid=$!
    local status=0
    wait "$step_pid" || status=$?
    step_pid=
    return "$status"
}

# Prints the stage's line and the notes gathered under it, and adds its counts to the totals.
stage_line() {
    passed=$((passed + stage_passed))
    failed=$((failed + stage_failed))
    skipped=$((skipped + stage_skipped))
    local width=4
    [[ $verbose == 1 ]] && width=0 && printf '=== %s: ' "$stage"
    if [[ -n $stage_did && $((stage_passed + stage_failed + stage_skipped)) -eq 0 ]]; then
        # A stage that runs no tests says what it did.
        printf '%s, %d s\n' "$stage_did" $((SECONDS - stage_start))
    else
        printf '%*d passed, %d failed, %d skipped, %d s%s\n' "$width" "$stage_passed" \
            "$stage_failed" "$stage_skipped" $((SECONDS - stage_start)) \
            "${stage_note:+  $stage_note}"
    fi
    if [[ ${#notes[@]} -gt 0 ]]; then
        printf '  %s\n' "${notes[@]}"
    fi
    notes=()
}

# Ends the run at a failed step: the stage's line; the failing tests' output when JUNIT (the
# step's JUnit file, if any) has failed tests, the transcript's new differences in full, the
# failed build command, or else the end of the log; the log's name; the totals.
fail_stage() {
    local step=$1 junit=${2:-}
    # A step that failed without a failed test (a build, a check) counts as one failure.
    [[ $stage_failed -gt 0 ]] || stage_failed=1
    stage_did=
    stage_line
    echo "FAILED: $step"
    local tests=""
    [[ -n $junit && -f $junit ]] && tests=$(awk -v want=failed -f scripts/test-results.awk "$junit")
    if [[ -n $tests ]]; then
        printf '%s\n' "$tests"
    elif grep -q '^NEW differences' "$log"; then
        sed -n '/^NEW differences/,$p' "$log"
    elif grep -q '^FAILED: ' "$log"; then
        sed -n '/^FAILED: /,$p' "$log" | head -n 60 | sed 's/^/    /'
    else
        tail -n 40 "$log" | sed 's/^/    /'
    fi
    echo "the stage's whole output: $log"
    summary
    exit 1
}

# Adds the tests of a JUnit file to the counts, and to the notes each reason for skipped tests
# that this run has not told yet: how many tests it skipped, the reason, and a test's name.
count_tests() {
    local junit=$1
    [[ -f $junit ]] || return 0
    local p f s count reason example
    read -r p f s < <(awk -v want=counts -f scripts/test-results.awk "$junit")
    stage_passed=$((stage_passed + p))
    stage_failed=$((stage_failed + f))
    stage_skipped=$((stage_skipped + s))
    while IFS=$'\t' read -r count reason example; do
        if grep -qxF -- "$reason" <<<"$told_skip_reasons"; then
            continue
        fi
        told_skip_reasons+="$reason"$'\n'
        local what="$count skipped ($example"
        [[ $count -gt 1 ]] && what+=" and others"
        notes+=("$what): $reason")
    done < <(awk -v want=skipped -f scripts/test-results.awk "$junit" |
        awk '{ i = index($0, ": "); name = substr($0, 1, i - 1); why = substr($0, i + 2)
               if (!(why in n)) { order[++k] = why; first[why] = name }
               n[why]++ }
             END { for (j = 1; j <= k; j++) printf "%d\t%s\t%s\n", n[order[j]], order[j], first[order[j]] }')
}

# Runs the workflow preset NAME (configure, build and, where it has one, test) in build/TREE
# (default: build/NAME), and counts its tests.
workflow() {
    local name=$1 tree=${2:-$1}
    local junit=build/$tree/junit.xml
    rm -f "$junit"
    local status=0
    logged_to "$log" cmake --workflow --preset "$name" || status=$?
    count_tests "$junit"
    [[ $status -eq 0 ]] || fail_stage "cmake --workflow --preset $name" "$junit"
}

# Runs a step of the stage that is not a test; a failure ends the run.
step() {
    logged_to "$log" "$@" || fail_stage "$*"
}

# Runs a test script as one test: counted as passed, or the run stops here.
script_test() {
    if logged_to "$log" bash "$@"; then
        stage_passed=$((stage_passed + 1))
    else
        stage_failed=$((stage_failed + 1))
        fail_stage "bash $*"
    fi
}

# The rows of the wine preset where Wine departs from the documented outcome, one a line: the
# row, Wine's way up to what the platform documents, and whether this run saw the documented
# outcome instead (on each build, when the x64 and the x86 build met different outcomes).
# Only the rows whose outcome this run was not Wine's known one are listed, unless all are asked
# for (--wine-differences); a line gives the count.
note_wine_differences() {
    local row shorten rows=() changed=()
    shorten="s/; documented: .*( \(this run: [^)]*\))$/\1/"
    shorten+="; s/ \(this run: Wine's outcome\)$//"
    while IFS= read -r row; do
        rows+=("$row")
        [[ $row != *"(this run: "* ]] || changed+=("$row")
    done < <(awk -v want=output -f scripts/test-results.awk build/wine/junit.xml |
        sed -n 's/^\[ known Wine difference \] //p' | sort -u |
        awk -f scripts/wine-differences.awk | sed -E "$shorten")
    local where="tests/e2e/wine_differences.h"
    if [[ $wine_differences == 1 ]]; then
        notes+=("${#rows[@]} known Wine differences, Wine's outcome this run unless marked (each row keeps its documented expectation; $where):")
        for row in "${rows[@]}"; do notes+=("  $row"); done
    elif [[ ${#changed[@]} -gt 0 ]]; then
        notes+=("${#rows[@]} known Wine differences ($where), ${#changed[@]} with another outcome this run:")
        for row in "${changed[@]}"; do notes+=("  $row"); done
    else
        notes+=("${#rows[@]} known Wine differences, each as known ($where; --wine-differences lists them)")
    fi
}

# Runs that Wine started a second time because its own link to the wineserver failed (the
# program's outcomes are never retried), and completed runs judged by their result although Wine
# lost that link beside them, one a line, so that none passes unseen.
note_wine_restarts() {
    local tree row
    for tree in windows windows-x86 windows-tests windows-x86-tests wine; do
        [[ -f build/$tree/junit.xml ]] || continue
        while IFS= read -r row; do
            notes+=("$row")
        done < <(awk -v want=output -f scripts/test-results.awk "build/$tree/junit.xml" |
            sed -n -e 's/^\[ restarted \] /Wine started again: /p' \
                -e 's/^\[ judged by its result \] /Wine beside a run judged by its result: /p' |
            sort -u)
    done
}

# The differential transcript, its output in build/test-logs/transcript.log: the count of known
# differences seen, those no longer seen, and in full any new one.
transcript() {
    local transcript_log=$log_dir/transcript.log
    : >"$transcript_log"
    local status=0
    logged_to "$transcript_log" bash scripts/wine-transcript.sh || status=$?
    cat "$transcript_log" >>"$log"
    if [[ $status -ne 0 ]]; then
        log=$transcript_log
        fail_stage "bash scripts/wine-transcript.sh"
    fi
    local seen gone
    seen=$(sed -n 's/^known differences seen: //p' "$transcript_log")
    local listed="tests/transcript/known_differences.txt; the run: $transcript_log"
    notes+=("transcript: $seen known differences seen, none new ($listed)")
    while IFS= read -r gone; do
        notes+=("  $gone")
    done < <(sed -n 's/^  no longer observed: /no longer observed: /p' "$transcript_log")
}

# Wine for the wine stage: the tree's Wine session (tests/support/wine/wine_session.sh), its
# server's and wineboot's output in build/test-logs, stopped by stop_wine.
source tests/support/wine/wine_session.sh
start_wine() {
    export WINEDEBUG=-all
    trap stop_wine EXIT
    wine_session_start test.sh "$log_dir" 2>>"$log" || fail_stage "starting the Wine session"
    [[ -z $wine_session_renewed ]] || notes+=("$wine_session_renewed")
}

stop_wine() {
    wine_session_stop
}

# The committed style over the C++ files that git tracks. A tree that git will not read (one that
# another user owns: "dubious ownership") or that lists no files fails the stage: nothing was
# checked.
format_check() {
    local files
    if ! files=$(git ls-files '*.cpp' '*.h' 2>>"$log") || [[ -z $files ]]; then
        echo "git listed no C++ files, so nothing was checked (in a clone that another user" \
            "owns, git refuses the tree: run the suite as that user)" >>"$log"
        fail_stage "git ls-files '*.cpp' '*.h'"
    fi
    step xargs clang-format --dry-run --Werror <<<"$files"
    stage_did="clang-format: $(wc -l <<<"$files") files clean"
}

# Each stage's log, its counts and a note for its line.
for stage in $stages; do
    log=$log_dir/$stage.log
    : >"$log"
    stage_start=$SECONDS
    stage_passed=0
    stage_failed=0
    stage_skipped=0
    stage_note=
    stage_did=
    if [[ $verbose == 1 ]]; then
        echo "=== $stage ==="
    else
        printf '%-9s' "$stage"
    fi
    case $stage in
    release | asan | tsan)
        workflow "$stage"
        ;;
    fuzz)
        workflow fuzz
        stage_note="each fuzz target's corpus replayed once"
        ;;
    windows)
        workflow windows
        workflow windows-x86
        stage_did="built tavrel.exe and its allocator's tests for x64 and x86 (compiled and linked)"
        ;;
    wine)
        start_wine
        workflow windows-allocator-tests windows
        workflow windows-x86-allocator-tests windows-x86
        workflow windows-tests
        workflow windows-x86-tests
        workflow wine
        note_wine_differences
        note_wine_restarts
        transcript
        stop_wine
        ;;
    packages)
        # The packages' test fetches through the demo server.
        step cmake --preset release
        step cmake --build --preset release --target tavrel-demo-server
        step bash scripts/package.sh
        script_test tests/packages/packages_test.sh
        script_test tests/packages/install_test.sh
        script_test tests/packages/reproducible_test.sh
        ;;
    format)
        format_check
        ;;
    esac
    stage_line
done

summary
