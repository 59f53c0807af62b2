#!/usr/bin/env bash
# Long fuzzing runs of the mini-notation parser (not part of CI): clang's libFuzzer with the address
# and undefined-behaviour sanitizers, in its own build folder (build-fuzz).
#   scripts/fuzz-mininotation.sh [seconds]      default 600
#   ORVEL_FUZZ_JOBS=3 scripts/fuzz-mininotation.sh   build with 3 jobs (default: all cores)
# The corpus grows in build-fuzz/mininotation-corpus (seeded with example patterns); crashes and
# other findings are written to build-fuzz/mininotation-findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
source "$root/scripts/fuzz-build.sh"
orvel_fuzz_build "$root" orvel_mininotation_fuzzer

corpus="$build/mininotation-corpus"
findings="$build/mininotation-findings"
mkdir -p "$corpus" "$findings"
seed=0
for text in 'c4 e4 g4' 'c4~ ]~ ] ~' 'c4|e4|g4 c4 | e4' 'bass EB4 1..3 0 .. 127' 'c4!3 c4 _ _ c4@3' \
            'c4*2.5 c4/4 c4:0.5 c4~0.5 c4?0.3 c4(3,8,2)' '[c4 e4, g4] <c4 [e4 g4]> {c4 e4 g4, d4 f4}%4' \
            '-3 c4*[1 -3] c4*<2 4>' 'every 3 (fast 2) "c4 e4"' 'whenmod 4 2 rev [c4 e4] sometimesBy 0.5 (degradeBy 0.3) c4' \
            'struct [c4 ~ c4] <e4 g4> off 0.25 [c4 e4] sine perlin' 'c4 "e4 [g4"' 'c4 . e4 g4 . a4' \
            "$(printf 'fast\xc3\xa9 \xc3\xa9\xc3\xa9 [c4')"; do
    printf '%s' "$text" > "$corpus/seed-$seed"
    seed=$((seed + 1))
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"
cd "$build"
./fuzz/orvel_mininotation_fuzzer \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus"
