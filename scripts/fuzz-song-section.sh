#!/usr/bin/env bash
# Long fuzzing runs of the song section of a project file (not part of CI): each input is the
# text of a "SongDocument" element put in the place of a seed project's song; clang's libFuzzer
# with the address and undefined-behaviour sanitizers, in its own build folder (build-fuzz).
#   scripts/fuzz-song-section.sh [seconds]      default 600
#   ORVEL_FUZZ_JOBS=3 scripts/fuzz-song-section.sh   build with 3 jobs (default: all cores)
# The corpus grows in build-fuzz/song-corpus (seeded with the seed project's song); crashes and
# other findings are written to build-fuzz/song-findings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
source "$root/scripts/fuzz-build.sh"
orvel_fuzz_build "$root" orvel_song_section_fuzzer

orvel_fuzz_run orvel_song_section_fuzzer song-corpus song-findings "$seconds"
