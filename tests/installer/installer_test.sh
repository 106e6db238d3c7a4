#!/usr/bin/env bash
# What Windows users get, checked under Wine in a fresh prefix: the release
# folder and its zip, the DLLs every shipped binary imports, and the installer:
# a silent install, the installed program's start, a newer installer over it
# that keeps the settings, one over a file another program holds, and the
# silent uninstall that keeps the settings too; then, in the same prefix, a
# copy in a folder of the user's choice: upgraded there by a version that
# ships a file fewer, an older installer refused (also when the self-update
# wrote the entry's version), uninstalled under other names of its folder, a
# second copy beside it, and the quiet uninstall's waiting and exit codes.
# Usage: installer_test.sh <windows build tree> <make-release.sh> <running-program stand-in .exe>
#                          <run_command_line.exe> <short_path.exe>
# Run by scripts/windows-test.sh (test namespace, Xvfb).
set -euo pipefail
tree=$(cd "$1" && pwd)
make_release=$2
running_program=$3
run_command_line=$4
short_path=$5
# Non-ASCII folder names pass through Wine's command lines as UTF-8.
export LC_ALL=C.UTF-8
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
debug_sections=$(x86_64-w64-mingw32-objdump -h "$release_dir/tessvane.exe.debug")
grep -q '\.debug_info' <<<"$debug_sections" || fail "tessvane.exe.debug holds no debug information"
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
source "$here/wine_prefix.sh"
start_wine_prefix "$work/prefix"

win_env() { wine cmd /c echo "%$1%" 2>/dev/null </dev/null | tr -d '\r'; }
local_win=$(win_env LOCALAPPDATA)
roaming=$(winepath -u "$(win_env APPDATA)" 2>/dev/null)
install_win="$local_win\\Programs\\$product"
install=$(winepath -u "$install_win" 2>/dev/null)
install=${install%/}
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/$display_name.lnk"
uninstall_key_path="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
uninstall_key="HKCU\\$uninstall_key_path"
run_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
settings=$roaming/com.quillory.tessvane/config.json
profile=$roaming/tessvane.exe/EBWebView/Local\ State
[ -n "$local_win" ] && [ -n "$install" ] || fail "the prefix's folders are unknown"

reg_value() {  # key value -> data (empty when missing): a string, or a DWORD as 0x…
  # Exported, as `reg query` prints in the console's code page.
  local file=$work/value.reg try
  # A failure is a missing key, or now and then under load a Wine program
  # that did not start: asked up to three times.
  for try in 1 2 3; do
    rm -f "$file"
    if wine reg export "$1" "$(winepath -w "$file" 2>/dev/null)" /y >/dev/null 2>&1 </dev/null; then break; fi
    [ "$try" -lt 3 ] || return 0
  done
  iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' |
    sed -n -e "s/^\"$2\"=dword:/0x/p" -e "s/^\"$2\"=\"\\(.*\\)\"\$/\\1/p" |
    sed -e 's/\\\\/\x01/g' -e 's/\\"/"/g' -e 's/\x01/\\/g'
}
# A command line run as Windows runs the list entry's commands (no quoting
# added); its exit status is the command's.
run_raw() { wine "$run_command_line" "$1" </dev/null >/dev/null 2>&1; }
# Starts the stand-in for a running Tessvane (or, given a file, a process
# holding that file open) and waits until it is ready; sets running_pid.
start_running_program() {
  rm -f "$work/running"
  wine "$running_program" "$(winepath -w "$work/running" 2>/dev/null)" "$@" </dev/null >/dev/null 2>&1 &
  running_pid=$!
  for _ in $(seq 600); do
    [ ! -e "$work/running" ] || return 0
    kill -0 $running_pid 2>/dev/null || fail "the running program's stand-in ended"
    sleep 0.2
  done
  fail "the running program's stand-in did not start"
}
stop_running_program() { kill $running_pid; wait $running_pid || true; }

folder_holds() {  # folder, then the names it must hold exactly
  local dir=$1 actual wanted
  shift
  actual=$(cd "$dir" && ls -A | LC_ALL=C sort)
  wanted=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$actual" = "$wanted" ] || fail "$dir holds:
$actual
instead of:
$wanted"
}

step "a silent install of $product-$version-setup.exe"
wine "$release_dir/$product-$version-setup.exe" /S </dev/null || fail "the installer failed ($?)"
[ -d "$install" ] || fail "nothing installed in $install"
installed=$(cd "$install" && ls -A | LC_ALL=C sort -f)
[ "$installed" = "$(printf '%s\ninstalled-files.txt\nuninstall.exe' "$expected" | LC_ALL=C sort -f)" ] ||
  fail "the install folder holds:
$installed"
for f in "$folder"/*; do
  cmp -s "$f" "$install/${f##*/}" || fail "${f##*/} differs from the release folder's"
done

step "the Start-menu shortcut starts the installed program, with its icon"
[ -f "$shortcut" ] || fail "no shortcut at $shortcut"
# The target is in the link's ANSI part, the icon's location in its UTF-16 strings.
link_text=$(strings -a "$shortcut") && link_wide_text=$(strings -a -el "$shortcut")
grep -qiF "$install_win\\tessvane.exe" <<<"$link_text" || fail "the shortcut does not start the program"
grep -qiF "$install_win\\tessvane.exe" <<<"$link_wide_text" || fail "the shortcut has not the program's icon"

step "the entry in the list of installed programs"
[ "$(reg_value "$uninstall_key" DisplayName)" = "$display_name" ] || fail "DisplayName: $(reg_value "$uninstall_key" DisplayName)"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "DisplayVersion"
[ "$(reg_value "$uninstall_key" Publisher)" = "$publisher" ] || fail "Publisher"
[ "$(reg_value "$uninstall_key" DisplayIcon)" = "\"$install_win\\tessvane.exe\",0" ] ||
  fail "DisplayIcon: $(reg_value "$uninstall_key" DisplayIcon)"
[ "$(reg_value "$uninstall_key" UninstallString)" = "\"$install_win\\uninstall.exe\"" ] ||
  fail "UninstallString: $(reg_value "$uninstall_key" UninstallString)"
# In place (_?=, last and unquoted), so that its caller waits for the removal.
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$install_win\\uninstall.exe\" /S _?=$install_win" ] ||
  fail "QuietUninstallString: $(reg_value "$uninstall_key" QuietUninstallString)"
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
start_running_program
wine "$work/setup-$newer.exe" /S </dev/null &
setup_pid=$!
# While the program runs the installer waits and changes nothing.
sleep 5
kill -0 $setup_pid 2>/dev/null || fail "the installer did not wait for the running program"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the installer went on while the program ran"
stop_running_program
status=0
wait $setup_pid || status=$?
[ "$status" -eq 0 ] || fail "the newer installer failed ($status)"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$newer" ] || fail "DisplayVersion after the update"
cmp -s "$settings" "$work/settings.before" || fail "the settings changed"
[ -f "$profile" ] || fail "the profile is gone"
[ -f "$install/tessvane.exe" ] || fail "the program is gone"

# A version whose every file differs from the release folder's.
changed_version=${version%.*}.$(( ${version##*.} + 2 ))
mkdir -p "$work/changed"
cp "$folder"/* "$work/changed/"
for f in "$work/changed"/*; do printf 'version %s\n' "$changed_version" >>"$f"; done
bash "$make_release" installer "$manifest" "$changed_version" "$work/setup-$changed_version.exe" fast \
  from="$work/changed"
installed_as() {  # folder version-folder: every file of that version, whole, and the record of it
  local dir=$1 from=$2 f names=()
  for f in "$from"/*; do names+=("${f##*/}"); done
  folder_holds "$dir" "${names[@]}" installed-files.txt uninstall.exe
  for f in "${names[@]}"; do
    cmp -s "$from/$f" "$dir/$f" || fail "$f is not the one of $from"
  done
  [ "$(iconv -f UTF-16LE -t UTF-8 "$dir/installed-files.txt" | sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' |
       LC_ALL=C sort)" = "$(printf '%s\n' "${names[@]}" uninstall.exe | LC_ALL=C sort)" ] ||
    fail "installed-files.txt does not list the files of $from"
}

step "an installer over a file another program holds (no $product window) waits, then fails with status 6 and leaves the installed version whole"
start_running_program "$install_win\\tessvane.exe"
status=0
wine "$work/setup-$changed_version.exe" /S </dev/null || status=$?
stop_running_program
[ "$status" -eq 6 ] || fail "the installer over a held file ended with $status"
installed_as "$install" "$folder"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$newer" ] ||
  fail "DisplayVersion after the failed upgrade: $(reg_value "$uninstall_key" DisplayVersion)"

step "the same installer, while the file is let go during its wait, replaces every file"
start_running_program "$install_win\\tessvane.exe"
wine "$work/setup-$changed_version.exe" /S </dev/null &
setup_pid=$!
# Its new files are written beside the old ones before it tries to replace them.
for _ in $(seq 1500); do
  [ ! -e "$install/.uninstall.exe.setup-new" ] || break
  kill -0 $setup_pid 2>/dev/null || break
  sleep 0.2
done
stop_running_program
status=0
wait $setup_pid || status=$?
[ "$status" -eq 0 ] || fail "the installer ended with $status"
installed_as "$install" "$work/changed"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$changed_version" ] || fail "DisplayVersion after the upgrade"

step "the silent uninstall removes the program, shortcut, list entry and Run value, and keeps the settings"
# As the list of programs runs it: the uninstaller copies itself away and returns.
wine "$install/uninstall.exe" /S </dev/null || fail "the uninstaller failed ($?)"
# Its copy goes on after the folder is gone (the shortcut, the entry, the Run
# value): wait for the last of them, then look at each.
for _ in $(seq 1500); do
  if [ ! -e "$install" ] && [ ! -e "$shortcut" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null &&
     [ -z "$(reg_value "$run_key" "$product")" ]; then
    break
  fi
  sleep 0.2
done
[ ! -e "$install" ] || fail "left behind: $(ls -A "$install")"
[ ! -e "$shortcut" ] || fail "the shortcut is left"
! wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null || fail "the list entry is left"
[ -z "$(reg_value "$run_key" "$product")" ] || fail "the Run value is left"
cmp -s "$settings" "$work/settings.before" || fail "the settings changed or went"
[ -f "$profile" ] || fail "the profile is gone"

# ---------------------------------------------------------------------------
# A copy in a folder of the user's choice, which holds files of the user's.
custom_win='C:\Mes Programmes\Tessvane Ünïcode 日本 ñ'
custom=$(winepath -u "$custom_win" 2>/dev/null)
custom=${custom%/}
user_files=("notes ü.txt" "tessvane.exe.old")
setup_win=$(winepath -w "$release_dir/$product-$version-setup.exe" 2>/dev/null)
shipped_names=$(cd "$folder" && ls -A)

step "an install with /D= into a folder of the user's choice"
mkdir -p "$custom"
for f in "${user_files[@]}"; do echo "the user's" >"$custom/$f"; done
status=0
run_raw "$setup_win /S /D=$custom_win" || status=$?
[ "$status" -eq 0 ] || fail "the install with /D= failed ($status)"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$custom_win" ] ||
  fail "InstallLocation: $(reg_value "$uninstall_key" InstallLocation)"
[ ! -e "$install" ] || fail "the default folder was made"

step "a newer version that ships a file fewer, run without /D=, upgrades that copy and removes the dropped file and the self-update's leftovers"
minor=$(cut -d. -f2 <<<"$version")
dropping=${version%%.*}.$((minor + 1)).0
mkdir -p "$work/dropping"
cp "$folder"/* "$work/dropping/"
rm "$work/dropping/DirectML.dll"
bash "$make_release" installer "$manifest" "$dropping" "$work/setup-$dropping.exe" fast from="$work/dropping"
: >"$custom/.tessvane.exe.update-Ab12Cd"
: >"$custom/.tessvane.exe.old-1"
wine reg add "$run_key" /v "$product" /d "\"$custom_win\\tessvane.exe\"" /f >/dev/null 2>&1 </dev/null
status=0
run_raw "$(winepath -w "$work/setup-$dropping.exe" 2>/dev/null) /S" || status=$?
[ "$status" -eq 0 ] || fail "the upgrade failed ($status)"
[ ! -e "$install" ] || fail "the upgrade went to the default folder: $(ls -A "$install")"
# shellcheck disable=SC2046
folder_holds "$custom" $(grep -vx DirectML.dll <<<"$shipped_names") installed-files.txt uninstall.exe \
  "${user_files[@]}"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$dropping" ] || fail "DisplayVersion after the upgrade"
[ "$(reg_value "$run_key" "$product")" = "\"$custom_win\\tessvane.exe\"" ] || fail "the Run value changed"

step "an older installer over it refuses when silent (status 4) and changes nothing"
status=0
run_raw "$setup_win /S" || status=$?
[ "$status" -eq 4 ] || fail "the older installer ended with $status"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$dropping" ] || fail "DisplayVersion after the refusal"
[ ! -e "$custom/DirectML.dll" ] && [ ! -e "$install" ] || fail "the older installer installed files"

step "versions in the entry as the self-update wrote them: v$dropping is newer than $version, $version-rc.1 older"
wine reg add "$uninstall_key" /v DisplayVersion /d "v$dropping" /f >/dev/null 2>&1 </dev/null
status=0
run_raw "$setup_win /S" || status=$?
[ "$status" -eq 4 ] || fail "the older installer over v$dropping ended with $status"
[ ! -e "$custom/DirectML.dll" ] || fail "the older installer installed files over v$dropping"
wine reg add "$uninstall_key" /v DisplayVersion /d "$version-rc.1" /f >/dev/null 2>&1 </dev/null
status=0
run_raw "$setup_win /S" || status=$?
[ "$status" -eq 0 ] || fail "the installer over its own pre-release ended with $status"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "DisplayVersion after the install over the pre-release"
# shellcheck disable=SC2086
folder_holds "$custom" $shipped_names installed-files.txt uninstall.exe "${user_files[@]}"

# The same folder named otherwise: its short name, and a drive letter for
# its parent (Wine's drive letters are links in the prefix's dosdevices).
short_win=$(wine "$short_path" "$custom_win" 2>/dev/null </dev/null | tr -d '\r')
if [ -z "$short_win" ] || [ "$short_win" = "$custom_win" ]; then fail "no short name for $custom_win: '$short_win'"; fi
drive_link=$WINEPREFIX/dosdevices/t:
[ ! -e "$drive_link" ] || fail "the prefix has a drive T: already"
ln -s "$(dirname "$custom")" "$drive_link"
drive_win="T:\\${custom_win##*\\}"
our_things_gone() {  # what the uninstall of the copy in $custom must have removed
  folder_holds "$custom" "${user_files[@]}"
  ! wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null || fail "the list entry is left"
  [ ! -e "$shortcut" ] || fail "the shortcut is left"
  [ -z "$(reg_value "$run_key" "$product")" ] || fail "the Run value is left"
}

step "the uninstaller run under the folder's short name ($short_win) removes this copy's entry, shortcut and Run value"
wine reg add "$run_key" /v "$product" /d "\"$custom_win\\tessvane.exe\"" /f >/dev/null 2>&1 </dev/null
status=0
run_raw "\"$short_win\\uninstall.exe\" /S _?=$short_win" || status=$?
[ "$status" -eq 0 ] || fail "the uninstall under the short name ended with $status"
our_things_gone

step "a copy installed as $drive_win is the one the uninstaller under $custom_win removes"
status=0
run_raw "$setup_win /S /D=$drive_win" || status=$?
[ "$status" -eq 0 ] || fail "the install as $drive_win failed ($status)"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$drive_win" ] || fail "InstallLocation: $(reg_value "$uninstall_key" InstallLocation)"
wine reg add "$run_key" /v "$product" /d "\"$drive_win\\tessvane.exe\"" /f >/dev/null 2>&1 </dev/null
status=0
run_raw "\"$custom_win\\uninstall.exe\" /S _?=$custom_win" || status=$?
[ "$status" -eq 0 ] || fail "the uninstall under $custom_win ended with $status"
our_things_gone
rm "$drive_link"
status=0
run_raw "$setup_win /S /D=$custom_win" || status=$?
[ "$status" -eq 0 ] || fail "the install into $custom_win again failed ($status)"

step "a second copy in the default folder takes the list entry; the first copy's uninstaller leaves the entry, shortcut and Run value of the second, and the user's files"
status=0
run_raw "$setup_win /S /D=$install_win" || status=$?
[ "$status" -eq 0 ] || fail "the second copy's install failed ($status)"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$install_win" ] || fail "the entry does not name the second copy"
wine reg add "$run_key" /v "$product" /d "\"$install_win\\tessvane.exe\"" /f >/dev/null 2>&1 </dev/null
status=0
run_raw "\"$custom_win\\uninstall.exe\" /S _?=$custom_win" || status=$?
[ "$status" -eq 0 ] || fail "the first copy's uninstaller failed ($status)"
folder_holds "$custom" "${user_files[@]}"
[ "$(reg_value "$uninstall_key" InstallLocation)" = "$install_win" ] || fail "the second copy's entry is gone"
[ -f "$shortcut" ] || fail "the second copy's shortcut is gone"
link_text=$(strings -a "$shortcut")
grep -qiF "$install_win\\tessvane.exe" <<<"$link_text" || fail "the shortcut does not start the second copy"
[ "$(reg_value "$run_key" "$product")" = "\"$install_win\\tessvane.exe\"" ] || fail "the second copy's Run value is gone"

step "the quiet uninstall, as the entry gives it, ends with status 5 while a file of the program is held open, and keeps the entry"
start_running_program "$install_win\\tessvane.exe"
status=0
wine "$run_command_line" --registry "$uninstall_key_path" QuietUninstallString </dev/null >/dev/null 2>&1 || status=$?
stop_running_program
[ "$status" -eq 5 ] || fail "the quiet uninstall ended with $status"
folder_holds "$install" tessvane.exe installed-files.txt uninstall.exe
[ -n "$(reg_value "$uninstall_key" QuietUninstallString)" ] || fail "the entry went while files stayed"
[ -f "$shortcut" ] || fail "the shortcut went while files stayed"

step "the quiet uninstall waits while the program runs, then has removed everything when it returns 0"
start_running_program
wine "$run_command_line" --registry "$uninstall_key_path" QuietUninstallString </dev/null >/dev/null 2>&1 &
uninstall_pid=$!
sleep 5
kill -0 $uninstall_pid 2>/dev/null || fail "the quiet uninstall did not wait for the running program"
[ -f "$install/tessvane.exe" ] || fail "the quiet uninstall went on while the program ran"
stop_running_program
status=0
wait $uninstall_pid || status=$?
[ "$status" -eq 0 ] || fail "the quiet uninstall ended with $status"
[ ! -e "$install" ] || fail "left behind: $(ls -A "$install")"
! wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null || fail "the list entry is left"
[ ! -e "$shortcut" ] || fail "the shortcut is left"
[ -z "$(reg_value "$run_key" "$product")" ] || fail "the Run value is left"
cmp -s "$settings" "$work/settings.before" || fail "the settings changed or went"

wineserver -k >/dev/null 2>&1 || true
trap - EXIT
rm -rf "$work"
echo "installer tests passed"
