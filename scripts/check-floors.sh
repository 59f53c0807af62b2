#!/usr/bin/env bash
# Checks the floors of the source tree (a folder includes only from folders below it):
#   - nothing outside src/ui and src/Main includes a header from src/ui;
#   - code below src/core/project (src/engine, src/audio, src/composition, src/mastering, src/song
#     and the ground services in src/core/services) includes from src/core only core/services
#     and the interfaces in core/seams.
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
        src/engine src/audio src/composition src/mastering src/song src/core/services --include='*.h' --include='*.cpp' \
        | grep -vE '#[[:space:]]*include[[:space:]]*"core/(services|seams)/' || true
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
