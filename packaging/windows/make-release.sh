#!/usr/bin/env bash
# Makes what Windows users get (see cmake/windows_release.cmake):
#   make-release.sh all <manifest> <tessvane.exe> [fast]
#       the release folder, the zip of it, the installer and the LGPL
#       libraries' sources
#   make-release.sh installer <manifest> <version> <setup.exe> [fast] [from=<folder>]
#       only an installer of the existing release folder (or of <folder>),
#       under another version number (the tests' "newer" installers); fast
#       stores the files uncompressed
#   make-release.sh sign <manifest> <file>
#       signs one file in place (makensis runs it on the uninstaller)
# <manifest> is the bash fragment the build writes (product, display name,
# version, tools, dlls, notices, sources, the certificate's files).
# With a certificate (sign_pfx, sign_password_file) tessvane.exe, the DLLs
# built for it (sign_dlls), the uninstaller and the installer are
# Authenticode-signed; the password is read from its file by osslsigncode
# itself, never passed on a command line.
# "all" makes everything in a staging folder and moves it into the release
# folder only once every step has succeeded; the previous outputs are removed
# first, so a failed run leaves none of them beside a part of its own.
set -euo pipefail
mode=$1 manifest=$2
# shellcheck source=/dev/null
source "$manifest"
folder=$release_dir/$product
this_script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

signing() { [ -n "${sign_pfx:-}" ]; }

sign_file() {  # file
  local file=$1
  "$osslsigncode" sign -pkcs12 "$sign_pfx" -readpass "$sign_password_file" -h sha256 -n "$display_name" \
    -in "$file" -out "$file.signed" >"$file.sign.log" 2>&1 ||
    { cat "$file.sign.log" >&2; rm -f "$file.signed" "$file.sign.log"
      echo "make-release: cannot sign $file; the release is not made" >&2; exit 1; }
  mv -f "$file.signed" "$file"
  rm -f "$file.sign.log"
}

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
  local work=${out%/*}/nsis-$v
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
  # makensis has the uninstaller signed before it puts it inside the installer.
  ! signing || defines+=(-DSIGN_UNINSTALLER="bash \"$this_script\" sign \"$manifest\"")
  "$makensis" -V2 -NOCD "${defines[@]}" "$nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; echo "make-release: makensis failed" >&2; exit 1; }
  ! signing || sign_file "$out"
  rm -rf "$work"
}

if [ "$mode" != sign ] && ! signing; then
  echo "make-release: NO CERTIFICATE GIVEN (TESSVANE_SIGN_PFX, TESSVANE_SIGN_PASSWORD_FILE): the release" \
    "is UNSIGNED; Windows warns of an unknown publisher" >&2
fi

case $mode in
  installer)
    make_installer "${@:3}"
    exit 0
    ;;
  sign)
    sign_file "$3"
    exit 0
    ;;
  all) exe=$3 fast=${4:-} ;;
  *) echo "usage: $0 all|installer|sign <manifest> …" >&2; exit 2 ;;
esac

zip_name=$product-$version-windows-x64.zip
setup_name=$product-$version-setup.exe
sources_zip_name=${lgpl_sources_zip##*/}
# What an earlier run left, of any version, goes first.
mkdir -p "$release_dir"
rm -rf "$folder" "$release_dir/tessvane.exe.debug" "$release_dir/$product"-*-windows-x64.zip \
  "$release_dir/$product"-*-setup.exe "$release_dir/$product"-*-lgpl-sources.zip "$release_dir/staging"
stage=$release_dir/staging
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$product"
release_folder=$folder
folder=$stage/$product

# The program without its debug information, which stays beside the build
# (a debugger finds it through the link).
"$objcopy" --only-keep-debug "$exe" "$stage/tessvane.exe.debug"
"$strip" -o "$folder/tessvane.exe" "$exe"
(cd "$stage" && "$objcopy" --add-gnu-debuglink=tessvane.exe.debug "$folder/tessvane.exe")
! signing || sign_file "$folder/tessvane.exe"

for dll in "${dlls[@]}"; do
  cp "$dll" "$folder/"
done
# The DLLs built for the program carry its signature; the others keep their makers'.
if signing; then
  for dll in "${sign_dlls[@]}"; do
    sign_file "$folder/$dll"
  done
fi

# One text file with the licence notices: a title line starts a component,
# a path adds one of its files. Windows line ends throughout, whatever each
# file has.
notices_file=$folder/THIRD-PARTY-NOTICES.txt
crlf() { sed 's/\r*$/\r/'; }
{
  echo "$product $version includes or links the third-party components below;"
  echo "their licence notices follow, each as its package ships it. You may modify"
  echo "tessvane.exe for your own use and reverse engineer it to debug such"
  echo "modifications (see \"Terms for tessvane.exe\" below)."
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
} | crlf >"$notices_file"

(cd "$stage" && "$cmake" -E tar cf "$stage/$zip_name" --format=zip "$product")

make_installer "$version" "$stage/$setup_name" ${fast:+"$fast"} from="$folder"

# The exact source of the LGPL libraries in the folder, published beside it:
# Debian's source packages as fetched, and the script that built them from
# those files alone.
sources_name=${sources_zip_name%.zip}
sources_work=$stage/lgpl-sources.work
mkdir -p "$sources_work/$sources_name"
for dir in "${lgpl_sources[@]}"; do
  cp -r "$dir" "$sources_work/$sources_name/"
done
cp "$lgpl_build_script" "$sources_work/$sources_name/"
{
  echo "The exact source of the LGPL libraries that $product $version for Windows ships as DLLs."
  echo
  for dir in "${lgpl_sources[@]}"; do
    echo "${dir##*/}/: Debian's source package, as \"apt-get source\" fetches it:"
    (cd "$dir" && ls -1 | sed 's/^/  /')
    echo "  Unpack it with: dpkg-source -x $(cd "$dir" && ls -1 ./*.dsc | sed 's|^\./||')"
  done
  echo
  echo "${lgpl_build_script##*/}: the script that built $(cd "$folder" && ls libmicrohttpd-*.dll) for this"
  echo "release from the files above, with the same configure options, offline. On a"
  echo "Linux machine with MinGW-w64 (Debian: gcc-mingw-w64-x86-64-posix, make, patch,"
  echo "xz-utils), in this folder:"
  echo "  bash ${lgpl_build_script##*/}"
  echo "The DLL lands in libmicrohttpd-win64/bin/; put it in place of the one beside"
  echo "tessvane.exe."
} | crlf >"$sources_work/$sources_name/README.txt"
(cd "$sources_work" && "$cmake" -E tar cf "$stage/$sources_zip_name" --format=zip "$sources_name")
rm -rf "$sources_work"

# Every step succeeded: into the release folder, the zips and the installer
# after the folder they were made of.
mv "$stage/tessvane.exe.debug" "$release_dir/"
mv "$folder" "$release_folder"
for f in "$zip_name" "$setup_name" "$sources_zip_name"; do
  mv "$stage/$f" "$release_dir/$f"
done
rm -rf "$stage"
