#!/usr/bin/env bash
# Installs what is missing, builds Orvel and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/deps.sh"
orvel_install_deps
orvel_configure "$root" "$root/build" -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_BENCHMARKS=OFF
cmake --build "$root/build" --target Orvel orvel_factory_content -j "$(orvel_jobs)"
exec "$root/build/Orvel" "$@"
