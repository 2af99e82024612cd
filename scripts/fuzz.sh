#!/bin/bash
# Builds the "fuzz" preset (clang-14 with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz) and runs every harness of
# tests/fuzz for SECONDS each, several at a time, then prints for each the
# runs done, the coverage reached and whether it found anything.
#
#   scripts/fuzz.sh SECONDS [HARNESS...]     e.g. scripts/fuzz.sh 300
#
# FUZZ_JOBS harnesses run at once (half the processors by default). Each
# starts from its kept inputs (tests/fuzz/corpus/<name>, only read) and
# writes what it adds to build-fuzz/fuzz-runs/<name>/corpus; an input that
# crashes, leaks, runs out of memory or takes longer than 25 s is kept in
# build-fuzz/fuzz-runs/<name>/ (crash-*, leak-*, oom-*, timeout-*) and makes
# the script fail. Copy such an input to the harness's corpus once its fault
# is mended, so that the regular build's replay keeps checking it.
set -eu
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [ "$1" -gt 0 ] 2>/dev/null; then
    echo "usage: $0 SECONDS [HARNESS...]" >&2
    exit 2
fi
seconds=$1
shift
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1
build=build-fuzz
[ -f "$build/CMakeCache.txt" ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${BUILD_JOBS:-4}" >/dev/null

if [ $# -eq 0 ]; then
    set -- $(ls tests/fuzz/corpus)
fi
runs=$build/fuzz-runs
mkdir -p "$runs"
supp=$(pwd)/tests/fuzz/lsan.supp

run_one() {
    name=$1
    out=$runs/$name
    rm -rf "$out"
    mkdir -p "$out/corpus"
    # The slow unwinder lets the suppressions see through Qt's frames.
    LSAN_OPTIONS=suppressions=$supp ASAN_OPTIONS=fast_unwind_on_malloc=0 QT_QPA_PLATFORM=offscreen \
        "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "tests/fuzz/corpus/$name" \
        >"$out/log" 2>&1 || true
}

# Runs the harnesses, at most $jobs at a time.
running=0
for name in "$@"; do
    if ! [ -x "$build/tests/fuzz/fuzz_$name" ]; then
        echo "no harness fuzz_$name in $build" >&2
        exit 2
    fi
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

found=0
printf '%-18s %10s %8s  %s\n' harness runs coverage result
for name in "$@"; do
    out=$runs/$name
    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -n 1)
    coverage=$(grep -ao 'cov: [0-9]*' "$out/log" | tail -n 1 | cut -d' ' -f2)
    kept=$(cd "$out" && ls -d crash-* leak-* oom-* timeout-* 2>/dev/null || true)
    if [ -n "$kept" ] || [ -z "$done_runs" ]; then
        found=1
        result="FOUND: $(echo "${kept:-no final statistics, see $out/log}" | tr '\n' ' ')"
    else
        result="nothing found"
    fi
    printf '%-18s %10s %8s  %s\n' "$name" "${done_runs:-?}" "${coverage:-?}" "$result"
done
exit $found
