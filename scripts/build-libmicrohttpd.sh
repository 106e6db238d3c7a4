#!/usr/bin/env bash
# Builds GNU libmicrohttpd for Windows (x86_64, MinGW-w64) as the DLL
# Tessvane Desktop ships, libmicrohttpd-12.dll, from Debian's source package:
# the .dsc file, the upstream tarball and the Debian tarball in one folder.
# Offline: the tarballs are checked against the digests the .dsc lists,
# unpacked, Debian's patches applied, and the library configured and built
# with the options of the release.
#
# Usage: build-libmicrohttpd.sh [<source package folder> [<install folder>]]
#   defaults: the folder "libmicrohttpd" beside this script, and
#   ./libmicrohttpd-win64. The DLL lands in <install folder>/bin, its import
#   library in lib/, the headers in include/.
# Needs: the MinGW-w64 C compiler (x86_64-w64-mingw32-gcc; Debian package
# gcc-mingw-w64-x86-64-posix), make, tar with xz and gzip, patch, sha256sum.
# JOBS=<n> sets the parallel jobs of make (default: the number of CPUs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=$(cd "${1:-$here/libmicrohttpd}" && pwd)
prefix=${2:-$PWD/libmicrohttpd-win64}
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
fail() { echo "build-libmicrohttpd: $*" >&2; exit 1; }

dscs=("$packages"/libmicrohttpd_*.dsc)
[ "${#dscs[@]}" -eq 1 ] && [ -f "${dscs[0]}" ] || fail "no single libmicrohttpd_*.dsc in $packages"
dsc=${dscs[0]}
format=$(sed -n 's/^Format: *//p' "$dsc")
[ "$format" = "3.0 (quilt)" ] || fail "$dsc has format \"$format\", not 3.0 (quilt)"
version=$(sed -n 's/^Version: *//p' "$dsc")

# Every file the .dsc lists, with its digest.
listed=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
[ -n "$listed" ] || fail "$dsc lists no files"
orig= debian=
while read -r digest _ name; do
  [ -f "$packages/$name" ] || fail "$name is missing from $packages"
  actual=$(sha256sum "$packages/$name")
  [ "${actual%% *}" = "$digest" ] || fail "$name does not match the digest in ${dsc##*/}"
  case $name in
    *.orig.tar.*.asc) ;;
    *.orig.tar.*) orig=$name ;;
    *.debian.tar.*) debian=$name ;;
    *) fail "${dsc##*/} lists $name, which this script does not know how to unpack" ;;
  esac
done <<<"$listed"
[ -n "$orig" ] && [ -n "$debian" ] || fail "${dsc##*/} lists no upstream or no Debian tarball"

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/libmicrohttpd-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

# As dpkg-source -x unpacks it: the upstream tree (its top folder dropped),
# debian/ from the Debian tarball, then the patches in the order of the series.
echo "unpacking libmicrohttpd $version" >&2
tree=$work/libmicrohttpd-${version%-*}
mkdir -p "$work/orig" "$tree"
tar -xf "$packages/$orig" -C "$work/orig"
tops=("$work"/orig/*)
[ "${#tops[@]}" -eq 1 ] && [ -d "${tops[0]}" ] || fail "$orig does not hold one top folder"
cp -a "${tops[0]}"/. "$tree"/
rm -rf "$tree/debian"
tar -xf "$packages/$debian" -C "$tree"
series=$tree/debian/patches/series
if [ -f "$series" ]; then
  while read -r patch level _; do
    case $patch in '' | '#'*) continue ;; esac
    echo "  patch $patch" >&2
    patch -d "$tree" -s -f --no-backup-if-mismatch "${level:--p1}" -i "$tree/debian/patches/$patch" ||
      fail "Debian's patch $patch does not apply"
  done <"$series"
fi

echo "building libmicrohttpd $version for $host into $prefix" >&2
# The DLL only (no static library), no TLS, no documentation or examples; no
# package file of the build machine is looked at.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
(cd "$tree" &&
  ./configure --host=$host --prefix="$prefix" --disable-static --enable-shared \
    --disable-https --disable-doc --disable-examples --disable-curl &&
  make -j"$jobs" -C src/microhttpd install-strip && make -C src/include install && make install-pkgconfigDATA)
dlls=("$prefix"/bin/libmicrohttpd-*.dll)
[ -f "${dlls[0]}" ] || fail "the build made no DLL in $prefix/bin"
echo "built ${dlls[*]}" >&2
