#!/usr/bin/env bash
# Makes what Windows users get (see cmake/windows_release.cmake):
#   make-release.sh all <manifest> <tessvane.exe>
#       the release folder, the zip of it and the installer
#   make-release.sh installer <manifest> <version> <setup.exe> [fast] [from=<folder>]
#       only an installer of the existing release folder (or of <folder>),
#       under another version number (the tests' "newer" installers); fast
#       stores the files uncompressed
# <manifest> is the bash fragment the build writes (product, display name, version, tools,
# dlls, notices).
set -euo pipefail
mode=$1 manifest=$2
# shellcheck source=/dev/null
source "$manifest"
folder=$release_dir/$product

make_installer() {  # version out-file [fast] [from=<folder>]
  local v=$1 out=$2 fast= from=$folder arg
  shift 2
  for arg; do
    case $arg in
      fast) fast=fast ;;
      from=*) from=${arg#from=} ;;
      *) echo "make-release: unknown option $arg" >&2; exit 2 ;;
    esac
  done
  local work=$release_dir/nsis-$v
  rm -rf "$work" && mkdir -p "$work"
  # The files to install, record and, for the uninstaller, delete: exactly
  # the folder's, whatever it holds.
  local f
  {
    echo '!macro FOR_EACH_SHIPPED_FILE m'
    for f in "$from"/*; do
      [ -f "$f" ] || continue
      printf '  !insertmacro ${m} "%s" "%s"\n' "$f" "${f##*/}"
    done
    echo '!macroend'
  } >"$work/shipped.nsh"
  local defines=(-DPRODUCT="$product" -DDISPLAY_NAME="$display_name" -DVERSION="$v" -DPUBLISHER="$publisher"
                 -DICON="$icon" -DSHIPPED="$work/shipped.nsh" -DOUT_FILE="$out")
  [ "$fast" != fast ] || defines+=(-DFAST)
  "$makensis" -V2 -NOCD "${defines[@]}" "$nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; echo "make-release: makensis failed" >&2; exit 1; }
  rm -rf "$work"
}

case $mode in
  installer)
    make_installer "${@:3}"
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
