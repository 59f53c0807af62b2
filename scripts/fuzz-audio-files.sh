#!/usr/bin/env bash
# Fuzzing runs of the readers of outside audio (WAV, AIFF, FLAC, Ogg Vorbis, MP3 through libmpg123;
# not part of CI): clang's libFuzzer with the address and undefined-behaviour sanitizers, in its own
# build folder (build-fuzz).
#   scripts/fuzz-audio-files.sh [seconds]      default 900
#   ORVEL_FUZZ_JOBS=3 scripts/fuzz-audio-files.sh   build with 3 jobs (default: all cores)
#   ORVEL_FUZZ_WORKERS=3 …                     fuzzing processes (default 1)
#   ORVEL_FUZZ_TIMEOUT=5 …                     seconds one input may take (default 5)
# The corpus grows in build-fuzz/audio-corpus, seeded with small files of every kind made by the
# fuzzer itself; findings go to build-fuzz/audio-findings. A finding, once fixed, is kept under
# tests/fixtures/audio-fuzz, where the replay test reads it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-900}"
source "$root/scripts/fuzz-build.sh"
orvel_fuzz_build "$root" orvel_audio_file_fuzzer

corpus="$build/audio-corpus"
findings="$build/audio-findings"
mkdir -p "$corpus" "$findings"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1 suppressions=$root/fuzz/ubsan-suppressions.txt}"
export ORVEL_FUZZ_SEEDS="$corpus"
export ORVEL_LOG_DIR="$build/logs"
workers="${ORVEL_FUZZ_WORKERS:-1}"
parallel=()
[ "$workers" -gt 1 ] && parallel=(-fork="$workers")
cd "$build"
./fuzz/orvel_audio_file_fuzzer "${parallel[@]}" \
    -max_total_time="$seconds" -timeout="${ORVEL_FUZZ_TIMEOUT:-5}" -rss_limit_mb=2048 -max_len=262144 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
