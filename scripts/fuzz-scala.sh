#!/usr/bin/env bash
# Fuzzing runs of the Scala scale and keyboard-mapping readers and the tuning built from them (not
# part of CI): clang's libFuzzer with the address and undefined-behaviour sanitizers, in its own
# build folder (build-fuzz).
#   scripts/fuzz-scala.sh [seconds]      default 300
#   ORVEL_FUZZ_JOBS=2 scripts/fuzz-scala.sh   build with 2 jobs (default: all cores)
#   ORVEL_FUZZ_TIMEOUT=60 …                  seconds one input may take (default 10; raise it on a loaded machine)
# The run starts from the kept corpus (tests/fixtures/scala-fuzz/corpus) and merges what it finds
# back into it; findings go to build-fuzz/scala-findings. A finding, once fixed, is kept under
# tests/fixtures/scala-fuzz/crashers, where the replay test reads it with the corpus.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
source "$root/scripts/fuzz-build.sh"
orvel_fuzz_build "$root" orvel_scala_fuzzer

kept="$root/tests/fixtures/scala-fuzz/corpus"
corpus="$build/scala-corpus"
findings="$build/scala-findings"
mkdir -p "$corpus" "$findings"
cp -n "$kept"/* "$corpus"/

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"
cd "$build"
./fuzz/orvel_scala_fuzzer \
    -max_total_time="$seconds" -timeout="${ORVEL_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
# Keep a small corpus: only inputs that add coverage to the kept ones.
./fuzz/orvel_scala_fuzzer -merge=1 "$kept" "$corpus"
