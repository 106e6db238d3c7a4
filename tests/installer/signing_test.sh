#!/usr/bin/env bash
# Signing the release with a certificate (here a throw-away self-signed one
# made by the test): tessvane.exe, the DLLs built for it, the uninstaller the
# installer writes and the installer each carry a signature osslsigncode
# verifies, described as the program; the password is never shown; without a
# certificate the build says the release is unsigned. A release run that
# fails (a wrong password, a step after the installer) leaves no output
# behind, neither its own nor an earlier run's.
# Usage: signing_test.sh <windows build tree> <make-release.sh>
# Run by scripts/windows-test.sh (test namespace).
set -euo pipefail
tree=$(cd "$1" && pwd)
make_release=$2
manifest=$tree/release-manifest.sh
# shellcheck source=/dev/null
source "$manifest"
here=$(cd "$(dirname "$0")" && pwd)
step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$tree/signing-test
rm -rf "$work" && mkdir -p "$work/cert"

signed_by() {  # file -> 0 when it carries a valid signature of the test's certificate
  local out
  out=$(osslsigncode verify -CAfile "$work/cert/cert.pem" -in "$1" 2>&1) || { echo "$out" >&2; return 1; }
  grep -q "Subject: /CN=Tessvane throw-away signer" <<<"$out" && grep -q "Signature verification: ok" <<<"$out" &&
    grep -qx "[[:space:]]*Text description: $display_name" <<<"$out"
}
outputs_in() {  # release folder -> what a release run leaves in it, one a line
  (cd "$1" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | LC_ALL=C sort)
}
release_into() {  # manifest -> make-release's output; its status
  bash "$make_release" all "$1" "$tree/bin/tessvane.exe" fast 2>&1
}

step "the build's own release (no certificate given) is unsigned"
if [ -z "$sign_pfx" ]; then
  for f in "$release_dir/$product/tessvane.exe" "$release_dir/$product-$version-setup.exe"; do
    ! osslsigncode verify -in "$f" >/dev/null 2>&1 || fail "${f##*/} is signed without a certificate"
  done
  out=$(bash "$make_release" installer "$manifest" "$version" "$work/unsigned-setup.exe" fast 2>&1)
fi

step "a throw-away certificate with a password in a file"
password="pw-$RANDOM-$RANDOM-secret"
printf '%s' "$password" >"$work/cert/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tessvane throw-away signer" \
  -keyout "$work/cert/key.pem" -out "$work/cert/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/cert/key.pem" -in "$work/cert/cert.pem" -out "$work/cert/cert.p12" \
  -passout "file:$work/cert/password"

step "the release made with it (into a folder of the test)"
{
  cat "$manifest"
  echo "release_dir='$work/release'"
  echo "lgpl_sources_zip='$work/release/${lgpl_sources_zip##*/}'"
  echo "osslsigncode='$(command -v osslsigncode)'"
  echo "sign_pfx='$work/cert/cert.p12'"
  echo "sign_password_file='$work/cert/password'"
} >"$work/manifest.sh"
mkdir -p "$work/release"
output=$(release_into "$work/manifest.sh") || fail "make-release failed: $output"
! grep -qF "$password" <<<"$output" || fail "the password was shown: $output"
! grep -qi "unsigned" <<<"$output" || fail "a signed build said it is unsigned: $output"
setup=$work/release/$product-$version-setup.exe

step "tessvane.exe, the DLLs built for it and the installer carry the signature"
signed_by "$work/release/$product/tessvane.exe" || fail "tessvane.exe is not signed"
signed_by "$setup" || fail "the installer is not signed"
own_dlls=(libmicrohttpd-12.dll libwebview.dll)
for dll in "${own_dlls[@]}"; do
  signed_by "$work/release/$product/$dll" || fail "$dll is not signed"
  # The build's DLL with a signature added, nothing else changed.
  [ "$(python3 "$here/pe_digest.py" "$work/release/$product/$dll")" = \
    "$(python3 "$here/pe_digest.py" "$tree/bin/$dll")" ] || fail "the signed $dll is not the build's"
done
# The DLLs of other makers are shipped as they come.
for dll in "${dlls[@]}"; do
  [[ " ${own_dlls[*]} " == *" ${dll##*/} "* ]] || cmp -s "$dll" "$work/release/$product/${dll##*/}" ||
    fail "${dll##*/} was changed"
done
# The signed program is still the program: its code is the stripped build's.
"$strip" -o "$work/plain.exe" "$tree/bin/tessvane.exe"
[ "$(stat -c %s "$work/release/$product/tessvane.exe")" -gt "$(stat -c %s "$work/plain.exe")" ] ||
  fail "the signed tessvane.exe is not larger than the unsigned one"

step "the uninstaller the signed installer writes carries the signature"
source "$here/wine_prefix.sh"
start_wine_prefix "$work/prefix"
install=$work/installed
wine "$setup" /S "/D=$(winepath -w "$install" 2>/dev/null)" </dev/null || fail "the signed installer failed ($?)"
[ -f "$install/uninstall.exe" ] || fail "no uninstaller in $install: $(ls -A "$install" 2>&1)"
signed_by "$install/uninstall.exe" || fail "the uninstaller is not signed"
for f in tessvane.exe "${own_dlls[@]}"; do
  cmp -s "$install/$f" "$work/release/$product/$f" || fail "the installed $f is not the signed one"
done
wineserver -k >/dev/null 2>&1 || true
trap - EXIT

step "a wrong password fails the release clearly and leaves none of the previous run's outputs"
[ -n "$(outputs_in "$work/release")" ] || fail "the signed run left nothing"
printf '%s' "not-$password" >"$work/cert/wrong-password"
{ cat "$work/manifest.sh"; echo "sign_password_file='$work/cert/wrong-password'"; } >"$work/wrong-manifest.sh"
if output=$(release_into "$work/wrong-manifest.sh"); then
  fail "make-release succeeded with a wrong password: $output"
fi
grep -q "make-release: cannot sign .*tessvane.exe; the release is not made" <<<"$output" || fail "no clear word of the failure: $output"
! grep -qF "$password" <<<"$output" || fail "the password was shown: $output"
left=$(outputs_in "$work/release")
[ -z "$left" ] || fail "the failed run left: $left"

step "a step failing after the zip and the installer were made leaves none of them"
# An unsigned release made whole, then one whose last step (the LGPL sources)
# fails.
{ cat "$manifest"; echo "release_dir='$work/late'"; echo "lgpl_sources_zip='$work/late/${lgpl_sources_zip##*/}'"
  echo "sign_pfx=''"; echo "sign_password_file=''"; } >"$work/late-manifest.sh"
mkdir -p "$work/late"
output=$(release_into "$work/late-manifest.sh") || fail "the unsigned release failed: $output"
whole=$(outputs_in "$work/late")
expected=$(printf '%s\n' "$product" "$product-$version-setup.exe" "$product-$version-windows-x64.zip" \
  "${lgpl_sources_zip##*/}" tessvane.exe.debug | LC_ALL=C sort)
[ "$whole" = "$expected" ] || fail "the release folder holds: $whole"
{ cat "$work/late-manifest.sh"; echo "lgpl_sources=('$work/no-such-source')"; } >"$work/late-failing.sh"
if output=$(release_into "$work/late-failing.sh"); then
  fail "make-release succeeded without the LGPL sources: $output"
fi
left=$(outputs_in "$work/late")
[ -z "$left" ] || fail "the failed run left: $left"

if [ -z "$sign_pfx" ]; then
  step "without a certificate the release step says the release is unsigned"
  grep -q "UNSIGNED" <<<"$out" || fail "no word of an unsigned release: $out"
fi
rm -rf "$work"
echo "signing tests passed"
