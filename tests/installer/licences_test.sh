#!/usr/bin/env bash
# The release keeps the licences of what it ships: libmicrohttpd (LGPL) is a
# DLL beside the program, which imports it and exports nothing; its exact
# source is published beside the zip and named in the notices; the notices
# file has Windows line ends throughout.
# Usage: licences_test.sh <windows build tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$tree/release-manifest.sh"
folder=$release_dir/$product
notices=$folder/THIRD-PARTY-NOTICES.txt
step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$tree/licences-test
rm -rf "$work" && mkdir -p "$work"

mhd_version=$(sed -n 's/^  libmicrohttpd=\(.*\)$/\1/p' "$lgpl_build_script")
[ -n "$mhd_version" ] || fail "no libmicrohttpd version pinned in $lgpl_build_script"
mhd_upstream=${mhd_version%-*}

step "libmicrohttpd is a DLL beside the program, the same in the release as beside the test programs"
mapfile -t mhd_dlls < <(cd "$folder" && ls libmicrohttpd-*.dll 2>/dev/null)
[ "${#mhd_dlls[@]}" -eq 1 ] || fail "the release folder holds ${#mhd_dlls[@]} libmicrohttpd DLLs"
mhd_dll=${mhd_dlls[0]}
cmp -s "$folder/$mhd_dll" "$tree/bin/$mhd_dll" || fail "$mhd_dll differs from the build's"

step "tessvane.exe and the test build import it and export nothing"
for exe in "$folder/tessvane.exe" "$tree/bin/tessvane.exe" "$tree/bin/tessvane_headless.exe"; do
  imports=$(python3 "$here/pe_imports.py" "$exe") || fail "cannot read the imports of ${exe##*/}"
  grep -qx "$mhd_dll" <<<"$imports" || fail "${exe##*/} does not import $mhd_dll"
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  ! grep -q "There is an export table" <<<"$headers" ||
    fail "${exe##*/} exports: $(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 1,20p)"
done
# Nothing of the library is inside the program (its internal functions).
for exe in "$tree/bin/tessvane.exe" "$tree/bin/tessvane_headless.exe"; do
  symbols=$(x86_64-w64-mingw32-nm "$exe") || fail "cannot read the symbols of ${exe##*/}"
  ! grep -qE ' [Tt] (MHD_pool_create|MHD_connection_handle_idle)$' <<<"$symbols" ||
    fail "${exe##*/} holds libmicrohttpd's code"
done

step "the notices have Windows line ends throughout"
[ -s "$notices" ] || fail "no notices"
lines=$(wc -l <"$notices")
crlf_lines=$(grep -c $'\r$' "$notices" || true)
[ "$lines" -eq "$crlf_lines" ] || fail "$((lines - crlf_lines)) of $lines lines end without CR LF"
bare_cr=$(tr -d '\n' <"$notices" | tr -cd '\r' | wc -c)
[ "$bare_cr" -eq "$lines" ] || fail "the notices hold $((bare_cr - lines)) carriage returns inside lines"
[ "$(tail -c 2 "$notices" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "the notices' last line has no CR LF"

step "the notices carry libmicrohttpd's copyright notice and licence, and name its source"
for text in "GNU libmicrohttpd" "$mhd_dll" "Christian Grothoff" "Evgeny Grin" \
    "GNU LESSER GENERAL PUBLIC LICENSE" "Version 2.1, February 1999" "${lgpl_sources_zip##*/}" \
    "libmicrohttpd $mhd_version"; do
  grep -qF "$text" "$notices" || fail "the notices lack: $text"
done
# Every component says what its licence asks and how it is kept.
summary=$(sed -En '/^What each licence asks/,/^={80}/p' "$notices")
for name in libmicrohttpd libsodium libcurl oneTBB zlib nlohmann-json MinGW-w64 winpthreads libstdc++ \
    "ONNX Runtime" DirectML "webview library" NSIS; do
  grep -qF "$name" <<<"$summary" ||
    fail "the notices do not say how the licence of $name is kept"
done

step "the LGPL sources beside the zip: Debian's source package as fetched, intact, and the build script"
zip=$lgpl_sources_zip
[ -f "$zip" ] || fail "no ${zip##*/} in $release_dir"
[ "$(dirname "$zip")" = "$release_dir" ] || fail "${zip##*/} is not beside the release zip"
(cd "$work" && cmake -E tar xf "$zip")
top=$(basename "$zip" .zip)
[ "$(ls -A "$work")" = "$top" ] || fail "the sources zip holds more than $top/: $(ls -A "$work")"
src=$work/$top/libmicrohttpd
dsc=$src/libmicrohttpd_$mhd_version.dsc
[ -f "$dsc" ] || fail "no libmicrohttpd_$mhd_version.dsc in the sources"
grep -qx "Version: $mhd_version" "$dsc" || fail "the .dsc is not of version $mhd_version"
# Every file the .dsc lists is there with its digest; nothing else but the .dsc.
listed=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
[ -n "$listed" ] || fail "the .dsc lists no files"
while read -r digest _ name; do
  [ "$(sha256sum "$src/$name" | cut -d' ' -f1)" = "$digest" ] || fail "$name is missing or altered"
done <<<"$listed"
expected=$( (echo "libmicrohttpd_$mhd_version.dsc"; awk '{print $3}' <<<"$listed") | LC_ALL=C sort)
[ "$(cd "$src" && ls -A | LC_ALL=C sort)" = "$expected" ] || fail "the sources hold: $(ls -A "$src")"
source_files=$(ls "$src")
grep -q "^libmicrohttpd_$mhd_upstream\.orig\.tar\." <<<"$source_files" || fail "no upstream tarball"
grep -q "^libmicrohttpd_$mhd_version\.debian\.tar\." <<<"$source_files" || fail "no Debian tarball"
cmp -s "$work/$top/windows-deps.sh" "$lgpl_build_script" || fail "the build script is not the one that built it"
grep -qF "libmicrohttpd_$mhd_version.dsc" "$work/$top/README.txt" || fail "the README does not say how to unpack it"

rm -rf "$work"
echo "licence tests passed"
