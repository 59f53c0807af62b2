#!/usr/bin/env bash
# Builds the program and its tests with a sanitizer in their own build folder and runs the whole
# test suite there (GUI tests under Xvfb), each test once.
#   scripts/sanitize.sh thread       ThreadSanitizer                                   (build-tsan)
#   scripts/sanitize.sh address      Address + UndefinedBehaviour sanitizers, leaks on  (build-asan)
# Extra arguments go to ctest (for instance -R Pattern to run some tests only).
# ORVEL_JOBS sets the parallel jobs of the build and the test run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
orvel_install_deps

kind="${1:-}"
shift || true
case "$kind" in
    thread)  flags="thread";            build="$root/build-tsan"
             export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp}" ;;
    address) flags="address,undefined"; build="$root/build-asan"
             # Leaks are reported when a process ends normally; the suppressions name leaks
             # inside system libraries only. The program's own crash handler stays in charge of
             # fatal signals, as the crash-report tests need.
             export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1 allow_user_segv_handler=1}"
             export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp print_suppressions=0}"
             # The undefined-behaviour suppressions name reports inside the framework's code only.
             export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1 suppressions=$root/scripts/ubsan.supp}" ;;
    *) echo "usage: $0 thread|address [ctest arguments]" >&2; exit 2 ;;
esac

orvel_configure "$root" "$build" -DORVEL_SANITIZE="$flags" -DORVEL_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(orvel_jobs)"
cd "$build"
start=$(date +%s)
status=0
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j "$(orvel_jobs)" "$@" || status=$?
echo "Sanitizer run ($kind): $(( $(date +%s) - start )) s, ctest status $status"
exit $status
