#!/usr/bin/env bash
# Runs CTest in a build tree, giving a failed test one more try, and names at
# the end every test that needed it, so one that fails half the time is seen
# rather than passing quietly. CTest's count stays the closing line.
# Usage: scripts/ctest-retry.sh <build-tree> [ctest arguments…]
set -uo pipefail
tree=$1
shift
log=$tree/Testing/Temporary/LastTest.log
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rm -f "$log"
ctest --test-dir "$tree" --output-on-failure --repeat until-pass:2 "$@" | tee "$out"
status=${PIPESTATUS[0]}

# Each run of a test opens its record in the log with "<n>/<total> Testing: <name>".
if [ -f "$log" ]; then
  retried=$(LC_ALL=C sed -n -E 's|^[0-9]+/[0-9]+ Testing: ||p' "$log" | LC_ALL=C sort | uniq -d |
            paste -s -d '\t' | sed 's/\t/, /g')
  echo "retried: ${retried:-none}"
else
  echo "retried: unknown (CTest wrote no log)"
fi
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1
exit "$status"
