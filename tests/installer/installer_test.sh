#!/usr/bin/env bash
# What Windows users get, checked under Wine in a fresh prefix: the release
# folder and its zip, the DLLs every shipped binary imports, and the installer:
# a silent install, the installed program's start, a newer installer over it
# that keeps the settings, and the silent uninstall that keeps them too.
# Usage: installer_test.sh <windows build tree> <make-release.sh> <running-program stand-in .exe>
# Run by scripts/windows-test.sh (test namespace, Xvfb).
set -euo pipefail
tree=$(cd "$1" && pwd)
make_release=$2
running_program=$3
here=$(cd "$(dirname "$0")" && pwd)
manifest=$tree/release-manifest.sh
# shellcheck source=/dev/null
source "$manifest"
folder=$release_dir/$product
step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------
step "the release folder holds the program, the DLLs it loads and the notices, nothing else"
expected=$(printf '%s\n' tessvane.exe libmicrohttpd-12.dll libwebview.dll onnxruntime.dll DirectML.dll \
  THIRD-PARTY-NOTICES.txt |
  LC_ALL=C sort -f)
actual=$(cd "$folder" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort -f)
[ "$actual" = "$expected" ] || fail "release folder holds:
$actual"

step "tessvane.exe is stripped and links to its debug information beside the build"
sections=$(x86_64-w64-mingw32-objdump -h "$folder/tessvane.exe")
! grep -q '\.debug_' <<<"$sections" || fail "tessvane.exe still holds debug information"
grep -q '\.gnu_debuglink' <<<"$sections" || fail "tessvane.exe has no debug link"
[ -f "$release_dir/tessvane.exe.debug" ] || fail "no tessvane.exe.debug beside the build"
x86_64-w64-mingw32-objdump -h "$release_dir/tessvane.exe.debug" | grep -q '\.debug_info' ||
  fail "tessvane.exe.debug holds no debug information"
[ "$(stat -c %s "$folder/tessvane.exe")" -lt $((20 * 1024 * 1024)) ] || fail "tessvane.exe is not small"

step "the notices name every third-party component"
for name in "ONNX Runtime" DirectML "webview library" libmicrohttpd libcurl libsodium oneTBB nlohmann-json \
    zlib MinGW-w64 winpthreads libstdc++; do
  grep -qF "$name" "$folder/THIRD-PARTY-NOTICES.txt" || fail "no notice for $name"
done

step "every DLL a shipped binary imports is Windows', the Visual C++ runtime's or shipped"
# Windows' own DLLs (API sets are resolved by the loader).
system_dlls=$(echo kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll oleaut32.dll \
  version.dll setupapi.dll dbghelp.dll d3d12.dll dxgi.dll msvcrt.dll ws2_32.dll iphlpapi.dll crypt32.dll \
  bcrypt.dll secur32.dll comctl32.dll dwmapi.dll shcore.dll userenv.dll ntdll.dll)
system_dlls=" $system_dlls "
shipped=" $(cd "$folder" && ls ./*.dll | sed 's|^\./||' | tr '[:upper:]' '[:lower:]' | tr '\n' ' ') "
for binary in tessvane.exe libmicrohttpd-12.dll libwebview.dll onnxruntime.dll DirectML.dll; do
  imports=$(python3 "$here/pe_imports.py" "$folder/$binary") || fail "cannot read the imports of $binary"
  [ -n "$imports" ] || fail "$binary imports nothing"
  while read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    case $lower in
      api-ms-win-*|ext-ms-win-*) continue ;;
      msvcp140*.dll|vcruntime140*.dll|concrt140.dll) continue ;;
    esac
    [[ $system_dlls == *" $lower "* || $shipped == *" $lower "* ]] || fail "$binary imports $dll, which is not shipped"
  done <<<"$imports"
done

step "the zip holds exactly the release folder"
zip=$release_dir/$product-$version-windows-x64.zip
work=$tree/installer-test
rm -rf "$work"
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
[ "$(ls -A "$work/unzipped")" = "$product" ] || fail "the zip holds more than $product/: $(ls -A "$work/unzipped")"
diff -r "$work/unzipped/$product" "$folder" || fail "the zip's $product/ differs from the release folder"
rm -rf "$work/unzipped"

# ---------------------------------------------------------------------------
# A fresh prefix with its own wineserver, started with its output away from
# ctest's pipe (else ctest waits for it), stopped at the end.
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

win_env() { wine cmd /c echo "%$1%" 2>/dev/null </dev/null | tr -d '\r'; }
local_win=$(win_env LOCALAPPDATA)
roaming=$(winepath -u "$(win_env APPDATA)" 2>/dev/null)
install_win="$local_win\\Programs\\$product"
install=$(winepath -u "$install_win" 2>/dev/null)
install=${install%/}
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/$product.lnk"
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
run_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
settings=$roaming/com.quillory.tessvane/config.json
profile=$roaming/tessvane.exe/EBWebView/Local\ State
[ -n "$local_win" ] && [ -n "$install" ] || fail "the prefix's folders are unknown"

reg_value() {  # key value -> data (empty when missing)
  wine reg query "$1" /v "$2" 2>/dev/null </dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

step "a silent install of $product-$version-setup.exe"
wine "$release_dir/$product-$version-setup.exe" /S </dev/null || fail "the installer failed ($?)"
[ -d "$install" ] || fail "nothing installed in $install"
installed=$(cd "$install" && ls -A | LC_ALL=C sort -f)
[ "$installed" = "$(printf '%s\nuninstall.exe' "$expected" | LC_ALL=C sort -f)" ] ||
  fail "the install folder holds:
$installed"
for f in "$folder"/*; do
  cmp -s "$f" "$install/${f##*/}" || fail "${f##*/} differs from the release folder's"
done

step "the Start-menu shortcut starts the installed program, with its icon"
[ -f "$shortcut" ] || fail "no shortcut at $shortcut"
# The target is in the link's ANSI part, the icon's location in its UTF-16 strings.
grep -qiF "$install_win\\tessvane.exe" <(strings -a "$shortcut") || fail "the shortcut does not start the program"
grep -qiF "$install_win\\tessvane.exe" <(strings -a -el "$shortcut") || fail "the shortcut has not the program's icon"

step "the entry in the list of installed programs"
[ "$(reg_value "$uninstall_key" DisplayName)" = "$product" ] || fail "DisplayName: $(reg_value "$uninstall_key" DisplayName)"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "DisplayVersion"
[ "$(reg_value "$uninstall_key" Publisher)" = "$publisher" ] || fail "Publisher"
[ "$(reg_value "$uninstall_key" DisplayIcon)" = "\"$install_win\\tessvane.exe\",0" ] ||
  fail "DisplayIcon: $(reg_value "$uninstall_key" DisplayIcon)"
[ "$(reg_value "$uninstall_key" UninstallString)" = "\"$install_win\\uninstall.exe\"" ] ||
  fail "UninstallString: $(reg_value "$uninstall_key" UninstallString)"
size_kb=$(( $(reg_value "$uninstall_key" EstimatedSize) ))
actual_kb=$(du -sk "$install" | cut -f1)
(( size_kb > actual_kb * 9 / 10 && size_kb < actual_kb * 11 / 10 )) ||
  fail "EstimatedSize $size_kb KB, the folder $actual_kb KB"

step "the installed program starts and finds its DLLs (it ends with Wine's missing WebView2 runtime)"
status=0
output=$(timeout 300 wine "$install/tessvane.exe" 2>&1 </dev/null) || status=$?
[ "$status" -ne 0 ] || fail "the program ended with status 0: $output"
grep -q "^error while running Tessvane: .*WebView2 Runtime is not installed" <<<"$output" ||
  fail "the program's output: $output"

step "a newer installer waits for the running program to end, then keeps the settings and the web view's profile"
mkdir -p "${settings%/*}" "${profile%/*}"
printf '{"kept": "yes, ünïcode"}\n' >"$settings"
echo profile >"$profile"
cp "$settings" "$work/settings.before"
wine reg add "$run_key" /v "$product" /d "\"$install_win\\tessvane.exe\"" /f >/dev/null 2>&1 </dev/null ||
  fail "cannot add the Run value"
[ -n "$(reg_value "$run_key" "$product")" ] || fail "the Run value was not written"
newer=${version%.*}.$(( ${version##*.} + 1 ))
bash "$make_release" installer "$manifest" "$newer" "$work/setup-$newer.exe" fast
wine "$running_program" "$(winepath -w "$work/running" 2>/dev/null)" </dev/null >/dev/null 2>&1 &
running_pid=$!
for _ in $(seq 600); do
  [ ! -e "$work/running" ] || break
  kill -0 $running_pid 2>/dev/null || fail "the running program's stand-in ended"
  sleep 0.2
done
[ -e "$work/running" ] || fail "the running program's stand-in did not start"
wine "$work/setup-$newer.exe" /S </dev/null &
setup_pid=$!
# While the program runs the installer waits and changes nothing.
sleep 5
kill -0 $setup_pid 2>/dev/null || fail "the installer did not wait for the running program"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the installer went on while the program ran"
kill $running_pid
wait $running_pid || true
status=0
wait $setup_pid || status=$?
[ "$status" -eq 0 ] || fail "the newer installer failed ($status)"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$newer" ] || fail "DisplayVersion after the update"
cmp -s "$settings" "$work/settings.before" || fail "the settings changed"
[ -f "$profile" ] || fail "the profile is gone"
[ -f "$install/tessvane.exe" ] || fail "the program is gone"

step "the silent uninstall removes the program, shortcut, list entry and Run value, and keeps the settings"
# As the list of programs runs it: the uninstaller copies itself away and returns.
wine "$install/uninstall.exe" /S </dev/null || fail "the uninstaller failed ($?)"
for _ in $(seq 1500); do
  [ -e "$install" ] || break
  sleep 0.2
done
[ ! -e "$install" ] || fail "left behind: $(ls -A "$install")"
[ ! -e "$shortcut" ] || fail "the shortcut is left"
! wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null || fail "the list entry is left"
[ -z "$(reg_value "$run_key" "$product")" ] || fail "the Run value is left"
cmp -s "$settings" "$work/settings.before" || fail "the settings changed or went"
[ -f "$profile" ] || fail "the profile is gone"

wineserver -k >/dev/null 2>&1 || true
trap - EXIT
rm -rf "$work"
echo "installer tests passed"
