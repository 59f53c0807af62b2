#!/usr/bin/env bash
# Long fuzzing runs of the project file reader (not part of CI): clang's libFuzzer with the
# address and undefined-behaviour sanitizers, in its own build folder (build-fuzz).
#   scripts/fuzz-project-file.sh [seconds]      default 600
#   ORVEL_FUZZ_JOBS=3 scripts/fuzz-project-file.sh   build with 3 jobs (default: all cores)
# The corpus grows in build-fuzz/corpus (seeded with the seed projects); crashes and other
# findings are written to build-fuzz/findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
source "$root/scripts/fuzz-build.sh"
orvel_fuzz_build "$root" orvel_project_file_fuzzer

mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1 suppressions=$root/fuzz/ubsan-suppressions.txt}"
export ORVEL_FUZZ_SEEDS="$build/corpus"
export ORVEL_LOG_DIR="$build/logs"
cd "$build"
xvfb-run -a -s "-screen 0 1280x720x24" ./fuzz/orvel_project_file_fuzzer \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=1048576 \
    -artifact_prefix="$build/findings/" -print_final_stats=1 "$build/corpus"
