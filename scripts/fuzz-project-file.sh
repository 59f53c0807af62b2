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

orvel_fuzz_run orvel_project_file_fuzzer corpus findings "$seconds"
