#!/usr/bin/env bash
# Signing the release with a certificate (here a throw-away self-signed one
# made by the test): tessvane.exe, the uninstaller the installer writes and
# the installer each carry a signature osslsigncode verifies, the password is
# never shown; without a certificate the build says the release is unsigned.
# Usage: signing_test.sh <windows build tree> <make-release.sh>
# Run by scripts/windows-test.sh (test namespace).
set -euo pipefail
tree=$(cd "$1" && pwd)
make_release=$2
manifest=$tree/release-manifest.sh
# shellcheck source=/dev/null
source "$manifest"
step() { echo "-- $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$tree/signing-test
rm -rf "$work" && mkdir -p "$work/cert"

signed_by() {  # file -> 0 when it carries a valid signature of the test's certificate
  local out
  out=$(osslsigncode verify -CAfile "$work/cert/cert.pem" -in "$1" 2>&1) || { echo "$out" >&2; return 1; }
  grep -q "Subject: /CN=Tessvane throw-away signer" <<<"$out" && grep -q "Signature verification: ok" <<<"$out"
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
output=$(bash "$make_release" all "$work/manifest.sh" "$tree/bin/tessvane.exe" fast 2>&1) ||
  fail "make-release failed: $output"
! grep -qF "$password" <<<"$output" || fail "the password was shown: $output"
! grep -qi "unsigned" <<<"$output" || fail "a signed build said it is unsigned: $output"
setup=$work/release/$product-$version-setup.exe

step "tessvane.exe and the installer carry the signature"
signed_by "$work/release/$product/tessvane.exe" || fail "tessvane.exe is not signed"
signed_by "$setup" || fail "the installer is not signed"
# The signed program is still the program: its code is the stripped build's.
"$strip" -o "$work/plain.exe" "$tree/bin/tessvane.exe"
[ "$(stat -c %s "$work/release/$product/tessvane.exe")" -gt "$(stat -c %s "$work/plain.exe")" ] ||
  fail "the signed tessvane.exe is not larger than the unsigned one"

step "the uninstaller the signed installer writes carries the signature"
source "$(dirname "$0")/wine_prefix.sh"
start_wine_prefix "$work/prefix"
install=$work/installed
wine "$setup" /S "/D=$(winepath -w "$install" 2>/dev/null)" </dev/null || fail "the signed installer failed ($?)"
[ -f "$install/uninstall.exe" ] || fail "no uninstaller in $install: $(ls -A "$install" 2>&1)"
signed_by "$install/uninstall.exe" || fail "the uninstaller is not signed"
cmp -s "$install/tessvane.exe" "$work/release/$product/tessvane.exe" || fail "the installed program is not the signed one"
wineserver -k >/dev/null 2>&1 || true
trap - EXIT

if [ -z "$sign_pfx" ]; then
  step "without a certificate the release step says the release is unsigned"
  grep -q "UNSIGNED" <<<"$out" || fail "no word of an unsigned release: $out"
fi
rm -rf "$work"
echo "signing tests passed"
