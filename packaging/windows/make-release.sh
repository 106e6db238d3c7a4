#!/usr/bin/env bash
# Makes what Windows users get (see cmake/windows_release.cmake):
#   make-release.sh all <manifest> <tessvane.exe>
#       the release folder, the zip of it and the installer
#   make-release.sh installer <manifest> <version> <setup.exe> [fast]
#       only an installer of the existing release folder, under another
#       version number (the tests' "newer" installer); fast stores the files
#       uncompressed
# <manifest> is the bash fragment the build writes (product, version, tools,
# dlls, notices).
set -euo pipefail
mode=$1 manifest=$2
# shellcheck source=/dev/null
source "$manifest"
folder=$release_dir/$product

make_installer() {  # version out-file [fast]
  local v=$1 out=$2 fast=${3:-}
  local work=$release_dir/nsis-$v
  rm -rf "$work" && mkdir -p "$work"
  # The files to install and, for the uninstaller, to delete: exactly the folder's.
  local f name
  : >"$work/files.nsh"
  : >"$work/unfiles.nsh"
  for f in "$folder"/*; do
    name=${f##*/}
    printf 'File "%s"\n' "$f" >>"$work/files.nsh"
    printf 'Delete "$INSTDIR\\%s"\n' "$name" >>"$work/unfiles.nsh"
  done
  local defines=(-DPRODUCT="$product" -DVERSION="$v" -DPUBLISHER="$publisher" -DICON="$icon"
                 -DFILES="$work/files.nsh" -DUNFILES="$work/unfiles.nsh" -DOUT_FILE="$out")
  [ "$fast" != fast ] || defines+=(-DFAST)
  "$makensis" -V2 -NOCD "${defines[@]}" "$nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; echo "make-release: makensis failed" >&2; exit 1; }
  rm -rf "$work"
}

case $mode in
  installer)
    make_installer "$3" "$4" "${5:-}"
    exit 0
    ;;
  all) exe=$3 ;;
  *) echo "usage: $0 all|installer <manifest> …" >&2; exit 2 ;;
esac

rm -rf "$folder"
mkdir -p "$folder"

# The program without its debug information, which stays beside the build
# (a debugger finds it through the link).
"$objcopy" --only-keep-debug "$exe" "$release_dir/tessvane.exe.debug"
"$strip" -o "$folder/tessvane.exe" "$exe"
(cd "$release_dir" && "$objcopy" --add-gnu-debuglink=tessvane.exe.debug "$folder/tessvane.exe")

for dll in "${dlls[@]}"; do
  cp "$dll" "$folder/"
done

# One text file with the licence notices: a title line starts a component,
# a path adds one of its files.
notices_file=$folder/THIRD-PARTY-NOTICES.txt
{
  echo "$product $version includes or links the third-party components below;"
  echo "their licence notices follow, each as its package ships it."
  for item in "${notices[@]}"; do
    if [ "${item:0:1}" = / ]; then
      echo
      echo "---- ${item##*/}"
      echo
      cat "$item"
    else
      echo
      echo "================================================================================"
      echo "$item"
      echo "================================================================================"
    fi
  done
} >"$notices_file"

zip=$release_dir/$product-$version-windows-x64.zip
rm -f "$zip"
(cd "$release_dir" && "$cmake" -E tar cf "$zip" --format=zip "$product")

make_installer "$version" "$release_dir/$product-$version-setup.exe"
