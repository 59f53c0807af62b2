#!/usr/bin/env bash
# Checks the floors of the source tree (a folder includes only from folders below it):
#   - nothing outside src/ui and src/Main includes a header from src/ui;
#   - code below src/core (src/base, src/clap, src/engine, src/audio, src/composition, src/mastering,
#     src/song) includes from src/core only the interfaces in core/seams;
#   - the ground services in src/base include nothing of the floors above them.
# Includes that break a floor today are listed in scripts/floors-allowed.txt; the check fails on
# any other, and on a listed one that is gone (take it off the list).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
allowed="scripts/floors-allowed.txt"

found="$(mktemp)"
trap 'rm -f "$found"' EXIT
{
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"ui/' src --include='*.h' --include='*.cpp' \
        | grep -vE '^src/(ui|Main)/' || true
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"core/' \
        src/base src/clap src/engine src/audio src/composition src/mastering src/song --include='*.h' --include='*.cpp' \
        | grep -vE '#[[:space:]]*include[[:space:]]*"core/seams/' || true
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(engine|audio|composition|mastering|song|clap)/' \
        src/base --include='*.h' --include='*.cpp' || true
} | sed -E 's/^([^:]+):[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1 \2/' | sort -u > "$found"

listed="$( { grep -vE '^[[:space:]]*(#|$)' "$allowed" || true; } | sort -u)"
new="$(comm -23 "$found" <(echo "$listed") || true)"
gone="$(comm -13 "$found" <(echo "$listed") | grep . || true)"

status=0
if [ -n "$new" ]; then
    echo "Includes that break a floor (a folder includes only from folders below it):"
    echo "$new" | sed 's/^/  /'
    status=1
fi
if [ -n "$gone" ]; then
    echo "Listed in $allowed but no longer included (take them off the list):"
    echo "$gone" | sed 's/^/  /'
    status=1
fi
[ "$status" -eq 0 ] && echo "Floors hold ($(echo "$listed" | grep -c . || true) listed exceptions left)."
exit $status
