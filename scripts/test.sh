#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
orvel_install_deps
orvel_configure "$root" "$root/build"
cmake --build "$root/build" -j "$(orvel_jobs)"
cd "$root/build"
# A test that fails is run once more: a few window tests depend on timing that a loaded machine
# can miss (each such failure is a fault to mend, listed in the closing notes); a real failure fails twice.
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(orvel_jobs)" --repeat until-pass:2
