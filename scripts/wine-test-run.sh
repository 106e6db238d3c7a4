#!/usr/bin/env bash
# Runs a Windows program of the build under Wine for CTest (the cross-build's
# emulator): `wine-test-run.sh <wine> <program> [arguments…]`.
# The program writes into a file of its own that is copied to CTest as it
# grows, not into CTest's pipe: a console helper Wine starts for a program's
# children (conhost) can outlive the program holding every handle it was
# given, and CTest would wait for its pipe to close until the time-out.
set -uo pipefail
wine=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/wine-test-run.XXXXXX")
"$wine" "$@" <&0 >"$out" 2>&1 &
program=$!
# Ends once the program has ended and its last output is copied.
tail -c +1 -s 0.2 -f --pid="$program" "$out" &
copier=$!
wait "$program"
status=$?
wait "$copier"
rm -f "$out"
exit "$status"
