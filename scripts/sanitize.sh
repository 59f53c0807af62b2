#!/usr/bin/env bash
# Builds the tests with a sanitizer in their own build folder and runs them.
#   scripts/sanitize.sh thread       ThreadSanitizer          (build-tsan)
#   scripts/sanitize.sh address      Address + UndefinedBehaviour sanitizers (build-asan)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
orvel_install_deps

case "${1:-}" in
    thread)  flags="thread";            build="$root/build-tsan"
             export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp}" ;;
    address) flags="address,undefined"; build="$root/build-asan"
             export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
             export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}" ;;
    *) echo "usage: $0 thread|address" >&2; exit 2 ;;
esac

orvel_configure "$root" "$build" -DORVEL_SANITIZE="$flags" -DORVEL_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(orvel_jobs)"
cd "$build"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(orvel_jobs)"
