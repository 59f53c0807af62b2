#!/usr/bin/env bash
# Measures Orvel's synthesizer and mastering chain beside the installed LV2 peers a Linux musician
# would use instead (bench/PeerComparison): installs the Debian packages of the peers when missing,
# builds the comparison program (target orvel_peer_comparison, built only on request), runs it
# pinned to one core and prints one line per figure:
#
#   ratio NAME MEDIAN (MIN-MAX) n=N
#
# each ratio Orvel's speed over the peer's on the same work (above 1 Orvel is cheaper), then the
# real-time factors behind them, the core and the load average.
#
#   scripts/peer-bench.sh [--core N] [--rounds N] [--seconds S] [--no-install]
#
# Without --core the least busy core over one second is taken. Orvel and each peer render one after
# the other in every round, so load from elsewhere weighs on both; measure on a quiet machine all
# the same.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

core=""
rounds=7
seconds=4
install=1
while [[ $# -gt 0 ]]; do
    case "$1" in
        --core) core="$2"; shift ;;
        --rounds) rounds="$2"; shift ;;
        --seconds) seconds="$2"; shift ;;
        --no-install) install=0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done

peers=(mda-lv2 lsp-plugins-lv2 zynaddsubfx-lv2 padthv1-lv2 synthv1-lv2)
if [[ "$install" == 1 ]]; then
    missing=()
    for package in "${peers[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if [[ ${#missing[@]} -gt 0 ]]; then
        echo "Installing the peers: ${missing[*]}"
        sudo=""
        [[ "$(id -u)" -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
fi

source "$root/scripts/deps.sh"
[[ -f "$root/build/build.ninja" ]] || orvel_configure "$root" "$root/build" >/dev/null
cmake --build "$root/build" --target orvel_peer_comparison -j "$(orvel_jobs)" >/dev/null \
    || { echo "orvel_peer_comparison did not build" >&2; exit 1; }

if [[ -z "$core" ]]; then
    # The core with the most idle time over one second, among those this process may use.
    allowed="$(taskset -pc $$ | sed 's/.*: //')"
    snapshot() { awk '/^cpu[0-9]+ / { sub("cpu", "", $1); print $1, $5 + $6 }' /proc/stat; }
    first="$(snapshot)"
    sleep 1
    core="$(join <(echo "$first" | sort) <(snapshot | sort) | python3 -c "
import sys
allowed = set()
for part in '$allowed'.split(','):
    lo, _, hi = part.partition('-')
    allowed.update(range(int(lo), int(hi or lo) + 1))
best = max((int(b) - int(a), int(c)) for c, a, b in (l.split() for l in sys.stdin) if int(c) in allowed)
print(best[1])")"
fi

# The peers' own chatter goes to a log file; the figures to the terminal.
log="$root/build/peer-bench.log"
echo "core $core; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
taskset -c "$core" "$root/build/bench/PeerComparison/orvel_peer_comparison" --rounds "$rounds" --seconds "$seconds" 2>"$log" \
    || { status=$?; echo "the comparison ended with status $status; the peers' messages are in $log" >&2; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
