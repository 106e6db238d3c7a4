#!/usr/bin/env bash
# The installer orders versions as the self-update does: a small installer
# built around the installer's own comparison runs, under Wine, every case of
# the table the self-update's comparison is tested with, both ways round.
# Usage: version_order_test.sh <makensis> <work folder>
# Run by scripts/windows-test.sh.
set -euo pipefail
makensis=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
sed -e '/^#/d' -e '/^$/d' "$source_dir/tests/updater/version_order.txt" >"$work/cases.txt"
# What each line must give: the order both ways, "" where there is no version.
awk -F'|' '{ if ($3 == "none") print $1 "|" $2 "||"; else print $1 "|" $2 "|" $3 "|" ($3 == 0 ? 0 : -$3) }' \
  "$work/cases.txt" >"$work/expected.txt"

source "$here/wine_prefix.sh"
start_wine_prefix "$work/prefix"
"$makensis" -V2 -NOCD -DOUT_FILE="$work/order.exe" \
  -DVERSION_ORDER="$source_dir/packaging/windows/version_order.nsh" \
  -DCASES="$(winepath -w "$work/cases.txt" 2>/dev/null)" -DRESULTS="$(winepath -w "$work/results.txt" 2>/dev/null)" \
  "$here/version_order_test.nsi" >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log" >&2; fail "makensis failed"; }
wine "$work/order.exe" </dev/null >/dev/null 2>&1 || fail "the order's installer failed ($?)"
differences=$(diff "$work/expected.txt" "$work/results.txt") ||
  fail "the installer's order differs from the table (< wanted, > got):
$differences"
cases=$(wc -l <"$work/cases.txt")
wineserver -k >/dev/null 2>&1 || true
trap - EXIT
rm -rf "$work"
echo "version order tests passed ($cases cases, both ways)"
