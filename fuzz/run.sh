#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (KR_BUILD_FUZZ, folder build-fuzz) and runs each for
# a number of seconds (first argument, default 60) on a copy of its seed corpus, the kept
# fuzz fixtures of its kind (tests/fixtures/fuzz/<harness>/) and its dictionary. Any finding
# (crash, sanitizer report, leak, timeout, memory limit, failed check) fails the script;
# the input that caused it is kept under build-fuzz/findings/<harness>/ and its path
# printed. Further arguments name the harnesses to run (default: all).
#   bash fuzz/run.sh            every harness for 60 seconds
#   bash fuzz/run.sh 300 sql_text
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    harnesses=(sql_text dbf_header memo_block format_mask read_through_mask)
fi
build=${KR_FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B "$build" -DKR_BUILD_FUZZ=ON -DKR_BUILD_TESTS=OFF \
    -DKR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers

work=$(mktemp -d "${TMPDIR:-/tmp}/krfuzz_run_XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"  # the harnesses' private folders land here and go with it
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

dictionary() {
    case "$1" in
        sql_text) echo fuzz/sql.dict ;;
        format_mask | read_through_mask) echo fuzz/mask.dict ;;
    esac
}

failed=()
for harness in "${harnesses[@]}"; do
    program="$build/bin/fuzz_$harness"
    corpus="$work/corpus_$harness"
    findings="$build/findings/$harness"
    mkdir -p "$corpus" "$findings"
    cp -r fuzz/corpus/"$harness"/. "$corpus"/
    if [ -d tests/fixtures/fuzz/"$harness" ]; then
        cp -r tests/fixtures/fuzz/"$harness"/. "$corpus"/
    fi
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024
             -print_final_stats=1 -artifact_prefix="$findings/")
    dict=$(dictionary "$harness")
    if [ -n "$dict" ]; then
        options+=(-dict="$dict")
    fi
    echo "== fuzz_$harness for ${seconds}s"
    log="$work/$harness.log"
    status=0
    "$program" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "FINDING in fuzz_$harness (exit $status):"
        grep -h 'Test unit written to' "$log" | sed 's/.*Test unit written to /  /' || true
        echo "  reproduce: $program $findings/<file>"
        failed+=("$harness")
    fi
done

passed=$((${#harnesses[@]} - ${#failed[@]}))
if [ ${#failed[@]} -gt 0 ]; then
    echo "findings in: ${failed[*]}"
fi
echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
