#!/usr/bin/env bash
# Shows that the tests pass first time, every time, on a loaded machine: runs the test suite
# several times (each test once per run, never retried) while every core is kept busy, then
# lists each test that failed in any run, with how many runs it failed in.
#   scripts/stress-tests.sh [ctest arguments]     for instance -R 'TransportPanel|MenuOptionsFor'
# ORVEL_STRESS_RUNS   number of runs (default 5)
# ORVEL_STRESS_LOAD   stress-ng (default when installed), build (a parallel rebuild of the library
#                     in build-stress, over and over, default otherwise) or none (the machine is
#                     loaded already)
# ORVEL_JOBS          parallel jobs of the build and of each test run
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
orvel_install_deps
orvel_configure "$root" "$root/build" > /dev/null
cmake --build "$root/build" -j "$(orvel_jobs)"

runs="${ORVEL_STRESS_RUNS:-5}"
load="${ORVEL_STRESS_LOAD:-}"
if [ -z "$load" ]; then
    if command -v stress-ng > /dev/null; then load=stress-ng; else load=build; fi
fi
cores="$(nproc 2>/dev/null || echo 2)"
results="$root/build/stress-results"
rm -rf "$results"
mkdir -p "$results"

loadPid=""
stopLoad()
{
    if [ -n "$loadPid" ]; then
        kill -- "-$loadPid" 2> /dev/null || true
        wait "$loadPid" 2> /dev/null || true
        loadPid=""
    fi
}
trap stopLoad EXIT

case "$load" in
    stress-ng)
        set -m
        stress-ng --cpu "$cores" --quiet > /dev/null 2>&1 &
        loadPid=$!
        set +m ;;
    build)
        orvel_configure "$root" "$root/build-stress" -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCHMARKS=OFF > /dev/null
        set -m
        ( while true; do
              ninja -C "$root/build-stress" -t clean orvel_lib > /dev/null
              CCACHE_DISABLE=1 cmake --build "$root/build-stress" --target orvel_lib -j "$cores" > /dev/null 2>&1 || true
          done ) &
        loadPid=$!
        set +m ;;
    none) ;;
    *) echo "ORVEL_STRESS_LOAD must be stress-ng, build or none" >&2; exit 2 ;;
esac

cd "$root/build"
loadSamples=()
for run in $(seq 1 "$runs"); do
    start=$(date +%s)
    status=0
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest -j "$(orvel_jobs)" --output-on-failure "$@" \
        > "$results/run-$run.log" 2>&1 || status=$?
    loadSamples+=("$(cut -d' ' -f1 /proc/loadavg)")
    failed="$root/build/Testing/Temporary/LastTestsFailed.log"
    if [ "$status" -ne 0 ] && [ -f "$failed" ]; then
        cut -d: -f2- "$failed" > "$results/failed-$run.txt"
    else
        : > "$results/failed-$run.txt"
    fi
    if [ "$status" -ne 0 ] && [ ! -s "$results/failed-$run.txt" ]; then
        echo "(ctest status $status without a failed test: see $results/run-$run.log)" > "$results/failed-$run.txt"
    fi
    echo "Run $run of $runs: $(( $(date +%s) - start )) s, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
         "$(wc -l < "$results/failed-$run.txt") failed"
done
stopLoad

echo "Load ($load): one-minute load average at the end of each run: ${loadSamples[*]} on $cores cores"
if cat "$results"/failed-*.txt | grep -q .; then
    echo "Tests that failed at least once (runs failed in, name):"
    cat "$results"/failed-*.txt | sort | uniq -c | sort -rn
    exit 1
fi
echo "No test failed in $runs runs."
