#!/usr/bin/env bash
# Cross-builds the C libraries the Windows program links (for
# x86_64-w64-mingw32) from Debian's source packages at pinned versions: static,
# but libmicrohttpd (LGPL), a DLL the program ships beside itself, so that a
# user can replace it. Debian's source package of each LGPL library (as apt-get
# source fetched it) is kept in sources/<package>/ for the release.
# The result lives in a cache outside the source tree and is rebuilt only when
# a version below changes (checked by the stamp).
# Usage: scripts/windows-deps.sh   -> prints the prefix (its only output on stdout).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Source package versions (bookworm and bookworm-security).
packages=(
  libmicrohttpd=0.9.75-6
  libsodium=1.0.18-1+deb12u1
  curl=7.88.1-10+deb12u15
  onetbb=2021.8.0-2+deb12u1
)
host=x86_64-w64-mingw32
recipe=4  # bump when the build steps below (or build-libmicrohttpd.sh) change

cache=${TESSVANE_DEPS_CACHE:-${HOME:?}/.cache/tessvane-deps}
prefix=$cache/mingw64
stamp_text="recipe $recipe: ${packages[*]}"
mkdir -p "$cache"

exec 9>"$cache/mingw64.lock"
flock 9
built() { [ -f "$prefix/complete.stamp" ] && [ "$(cat "$prefix/complete.stamp")" = "$stamp_text" ]; }
# The upstream licence files of the libraries, for the release's notices.
licensed() { [ -f "$prefix/licenses/complete.stamp" ] && [ "$(cat "$prefix/licenses/complete.stamp")" = "$stamp_text" ]; }
# The LGPL libraries, shipped as DLLs with their exact source.
lgpl_packages=(libmicrohttpd)
if built && licensed; then
  echo "$prefix"
  exit 0
fi

jobs=${JOBS:-$(nproc)}
work=$cache/mingw64.work
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src" "$prefix"
log=$work/build.log
trap 'status=$?; if [ $status -ne 0 ]; then echo "windows-deps: failed, last lines of $log:" >&2; tail -n 30 "$log" >&2; fi' EXIT

# A private deb-src list and package cache: the machine's apt setup stays as it is.
cat >"$work/deb-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt_opts=(-o "Dir::Etc::SourceList=$work/deb-src.sources" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work" -o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" -qq update >>"$log" 2>&1
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq source "${packages[@]}" >>"$log" 2>&1)

copy_licenses() {
  local dest=$prefix/licenses
  rm -rf "$dest" && mkdir -p "$dest"
  cp "$work"/src/libmicrohttpd-*/COPYING "$dest/libmicrohttpd-COPYING"
  cp "$work"/src/libmicrohttpd-*/AUTHORS "$dest/libmicrohttpd-AUTHORS"
  cp "$work"/src/libmicrohttpd-*/debian/copyright "$dest/libmicrohttpd-copyright"
  cp "$work"/src/libsodium-*/LICENSE "$dest/libsodium-LICENSE"
  cp "$work"/src/curl-*/COPYING "$dest/curl-COPYING"
  cp "$work"/src/onetbb-*/LICENSE.txt "$dest/onetbb-LICENSE.txt"
  cp "$work"/src/onetbb-*/third-party-programs.txt "$dest/onetbb-third-party-programs.txt"
  # Debian's source package as fetched: the .dsc, the upstream tarball (with
  # its signature where there is one) and the Debian tarball.
  local package
  rm -rf "$prefix/sources"
  for package in "${lgpl_packages[@]}"; do
    mkdir -p "$prefix/sources/$package"
    cp "$work/src/${package}"_* "$prefix/sources/$package/"
  done
  echo "$stamp_text" >"$dest/complete.stamp"
}

if built; then
  # Built before the licence files were kept: take them, build nothing.
  copy_licenses
  rm -rf "$work"
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix" && mkdir -p "$prefix"
echo "cross-building ${packages[*]} for Windows (log: $log)" >&2
copy_licenses

configure_flags=(--host=$host --prefix="$prefix" --enable-static --disable-shared)
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig

step() { echo "  $1" >&2; }

step libmicrohttpd
# A DLL (the only one): its import library is all the programs link. Built
# from the source package kept for the release, by the script published with
# it, so that its users can build the same DLL.
JOBS=$jobs bash "$here/build-libmicrohttpd.sh" "$prefix/sources/libmicrohttpd" "$prefix" >>"$log" 2>&1

step libsodium
# Debian's source has no generated configure; autoreconf (never autogen.sh,
# which downloads files).
(cd "$work"/src/libsodium-*/ && autoreconf -if &&
  ./configure "${configure_flags[@]}" &&
  make -j"$jobs" install
) >>"$log" 2>&1

step curl
# Schannel (the system's TLS), HTTP(S) only.
(cd "$work"/src/curl-*/ &&
  ./configure "${configure_flags[@]}" --with-schannel --without-openssl --without-libpsl --without-brotli \
    --without-zstd --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2 --with-zlib \
    --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
    --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
    --disable-manual --without-ca-bundle --without-ca-path &&
  make -j"$jobs" -C lib install && make -C include install && make install-pkgconfigDATA
) >>"$log" 2>&1

step onetbb
# -mwaitpkg: its wait loop calls the intrinsic and checks the CPU at run time.
(cd "$work"/src/onetbb-*/ &&
  cmake -S . -B build-win -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER=$host-g++-posix -DCMAKE_RC_COMPILER=$host-windres \
    -DCMAKE_CXX_FLAGS=-mwaitpkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF &&
  cmake --build build-win -j"$jobs" && cmake --install build-win &&
  # Its header marks every function dllexport under MinGW, also in a static
  # build: the program would export them. Drop those export directives (the
  # objects' .drectve sections hold nothing else).
  $host-objcopy --remove-section=.drectve "$prefix/lib/libtbb12.a"
) >>"$log" 2>&1

echo "$stamp_text" >"$prefix/complete.stamp"
rm -rf "$work"
echo "$prefix"
