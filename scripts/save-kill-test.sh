#!/usr/bin/env bash
# Kills a process saving a large project many times at random points of its saves and checks,
# after each kill, that the project file and its recovery copy open whole and that their next
# open leaves no temporary file (the ctest run of the same test kills it six times).
#   scripts/save-kill-test.sh [kills]      default 200
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kills="${1:-200}"
source "$root/scripts/deps.sh"
orvel_configure "$root" "$root/build" > /dev/null
cmake --build "$root/build" -j "$(orvel_jobs)" --target orvel_tests orvel_test_helper
ORVEL_SAVE_KILLS="$kills" "$root/build/tests/orvel_tests" --gtest_filter='KilledSave.*'
