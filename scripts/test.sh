#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
orvel_install_deps
bash "$root/scripts/check-floors.sh"
orvel_configure "$root" "$root/build"
cmake --build "$root/build" -j "$(orvel_jobs)"
cd "$root/build"
# Every test passes the first time or the run fails: nothing is run a second time.
# -noreset: every test process connects to the display, and a server that resets whenever its
# last client leaves drops a process that connects during the reset (it dies of SIGPIPE).
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j "$(orvel_jobs)"
