#!/usr/bin/env bash
# The LGPL sources zip published beside the release rebuilds what it is the
# source of: its script, run as a user holding the zip runs it, with no
# network at all, builds libmicrohttpd's DLL from the zip's files alone; the
# DLL has the same code as the shipped one and serves a request under Wine
# when put beside a program in place of the shipped one.
# Usage: lgpl_rebuild_test.sh <windows build tree> <mhd_serves.exe>
# Run by scripts/windows-test.sh (test namespace, its Wine prefix).
set -euo pipefail
tree=$(cd "$1" && pwd)
mhd_serves=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$tree/release-manifest.sh"
folder=$release_dir/$product
step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
exports_of() {  # PE file -> the names it exports, one a line
  x86_64-w64-mingw32-objdump -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p'
}
work=$tree/lgpl-rebuild-test
rm -rf "$work" && mkdir -p "$work"
mhd_dll=libmicrohttpd-12.dll
[ -f "$folder/$mhd_dll" ] || fail "no $mhd_dll in the release folder"

step "the script in the sources zip builds the same DLL from the zip's files alone, offline"
(cd "$work" && cmake -E tar xf "$lgpl_sources_zip")
top=$work/$(basename "$lgpl_sources_zip" .zip)
# In the folder the zip unpacks to, with the script's defaults, no network.
if ! (cd "$top" && JOBS=2 unshare -n -- bash build-libmicrohttpd.sh) >"$work/rebuild.log" 2>&1; then
  tail -n 40 "$work/rebuild.log" >&2
  fail "the script in the sources zip failed offline"
fi
rebuilt=$top/libmicrohttpd-win64/bin/$mhd_dll
[ -f "$rebuilt" ] || fail "it made no $mhd_dll: $(ls -A "$top/libmicrohttpd-win64/bin" 2>&1)"
# Only the time stamps (and a signature, when the release is signed) differ.
[ "$(python3 "$here/pe_digest.py" "$rebuilt")" = "$(python3 "$here/pe_digest.py" "$folder/$mhd_dll")" ] ||
  fail "the rebuilt $mhd_dll differs from the shipped one; exports: $(diff <(exports_of "$rebuilt") \
    <(exports_of "$folder/$mhd_dll") | tr '\n' ' ')"

step "the rebuilt DLL serves, put beside a program in place of the shipped one"
swapped=$work/swapped
mkdir -p "$swapped"
cp "$mhd_serves" "$rebuilt" "$swapped/"
served=$(wine "$swapped/${mhd_serves##*/}" </dev/null 2>&1) || fail "the program with the rebuilt DLL failed: $served"
[[ $served == "libmicrohttpd "*" served from $(winepath -w "$swapped" 2>/dev/null)\\$mhd_dll"* ]] ||
  fail "not served by the rebuilt DLL: $served"

rm -rf "$work"
echo "LGPL rebuild tests passed"
