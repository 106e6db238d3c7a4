#!/usr/bin/env bash
# The release keeps the licences of what it ships: libmicrohttpd (LGPL) is a
# DLL beside the program, which imports it and exports nothing; its exact
# source is published beside the zip with the script that builds it, and
# named in the notices (lgpl_rebuild_test.sh runs that script); the program's terms permit
# modification and reverse engineering; every notice's title is whole; the
# notices file has Windows line ends throughout.
# Usage: licences_test.sh <windows build tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null
source "$tree/release-manifest.sh"
folder=$release_dir/$product
# The titles the build gave (the manifest's notices hold titles and paths).
manifest_titles=0
for item in "${notices[@]}"; do [ "${item:0:1}" = / ] || manifest_titles=$((manifest_titles + 1)); done
notices=$folder/THIRD-PARTY-NOTICES.txt
step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$tree/licences-test
rm -rf "$work" && mkdir -p "$work"

deps_script=$here/../../scripts/windows-deps.sh
mhd_version=$(sed -n 's/^  libmicrohttpd=\(.*\)$/\1/p' "$deps_script")
[ -n "$mhd_version" ] || fail "no libmicrohttpd version pinned in $deps_script"
mhd_upstream=${mhd_version%-*}

step "libmicrohttpd is a DLL beside the program, the same in the release as beside the test programs"
mapfile -t mhd_dlls < <(cd "$folder" && ls libmicrohttpd-*.dll 2>/dev/null)
[ "${#mhd_dlls[@]}" -eq 1 ] || fail "the release folder holds ${#mhd_dlls[@]} libmicrohttpd DLLs"
mhd_dll=${mhd_dlls[0]}
# A signed release carries a signed copy of it.
if [ -z "$sign_pfx" ]; then
  cmp -s "$folder/$mhd_dll" "$tree/bin/$mhd_dll" || fail "$mhd_dll differs from the build's"
else
  [ "$(python3 "$here/pe_digest.py" "$folder/$mhd_dll")" = "$(python3 "$here/pe_digest.py" "$tree/bin/$mhd_dll")" ] ||
    fail "$mhd_dll differs from the build's by more than a signature"
fi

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

step "every notice's title is whole and followed by its files"
# "<title>\t<files after it>" for each title (a line between two rules).
titles=$(tr -d '\r' <"$notices" | awk -v rule="$(printf '=%.0s' {1..80})" '
  $0 == rule { in_title = !in_title; next }
  in_title { if (title != "") print title "\t" files; title = $0; files = 0; next }
  /^---- / { files++ }
  END { if (title != "") print title "\t" files }')
[ "$(wc -l <<<"$titles")" -eq "$manifest_titles" ] || fail "the notices hold other titles than the build gave: $titles"
while IFS=$'\t' read -r title files; do
  opened=${title//[^(]/} closed=${title//[^)]/}
  [ "${#opened}" -eq "${#closed}" ] && [[ $title != [[:space:],]* ]] ||
    fail "the title \"$title\" is not whole"
  [ "$files" -ge 1 ] || fail "the title \"$title\" has no licence files after it"
done <<<"$titles"
nsis_title=$(cut -f1 <<<"$titles" | grep '^NSIS') || fail "no NSIS title: $titles"
[[ $nsis_title =~ ^NSIS,\ the\ installer\ and\ the\ uninstaller\ \(Debian\ [0-9][^\)]*\)$ ]] ||
  fail "the NSIS title is \"$nsis_title\""

step "the terms for tessvane.exe permit modification and reverse engineering, and the summary says so"
opening=$(tr -d '\r' <"$notices" | sed -n 1,5p | tr '\n' ' ')
[[ $opening == *"You may modify tessvane.exe for your own use and reverse engineer it to debug such modifications"* ]] ||
  fail "the notices' opening grants nothing: $opening"
terms=$(tr -d '\r' <"$notices" | sed -n '/^Terms for tessvane.exe$/,/^What each licence asks/p' | tr '\n' ' ')
[[ $terms == *"you may modify tessvane.exe for your own use, and reverse engineer it to debug such modifications"* ]] ||
  fail "no terms for tessvane.exe: $terms"
mhd_summary=$(tr -d '\r' <<<"$summary" | sed -n '/^GNU libmicrohttpd/,/^$/p' | tr '\n' ' ' | tr -s ' ')
[[ $mhd_summary == *"terms that permit modification for the user's own use and reverse engineering"* &&
   $mhd_summary == *"The terms for tessvane.exe above permit that modification and reverse engineering"* ]] ||
  fail "the summary does not say how section 6 is kept: $mhd_summary"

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
[ "$(cd "$work/$top" && ls -A | LC_ALL=C sort)" = "$(printf '%s\n' README.txt build-libmicrohttpd.sh libmicrohttpd)" ] ||
  fail "$top/ holds: $(ls -A "$work/$top")"
cmp -s "$work/$top/build-libmicrohttpd.sh" "$lgpl_build_script" || fail "the build script is not the one that built it"
readme=$(tr -d '\r' <"$work/$top/README.txt")
grep -qF "libmicrohttpd_$mhd_version.dsc" <<<"$readme" || fail "the README does not say how to unpack it"
grep -qx "  bash build-libmicrohttpd.sh" <<<"$readme" || fail "the README does not say how to build it"

rm -rf "$work"
echo "licence tests passed"
