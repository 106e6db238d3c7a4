#!/usr/bin/env bash
# Makes the test variant's secrets and tools in the build folder (never in
# git): a test CA with a loopback server certificate, a minisign key pair for
# signing test updates, and an FFmpeg stand-in that is large enough to count as
# installed. Idempotent: existing files are kept, so the compiled-in values and
# the files stay in step.
#   make_material.sh <out dir>
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"

if [ ! -f ca.pem ] || [ ! -f server.pem ]; then
  rm -f ca.* server.*
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tessvane e2e test CA" \
    -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
    -extfile server.ext -out server.pem 2>/dev/null
  rm -f server.csr server.ext ca.srl
fi

if [ ! -f update.pub ] || [ ! -f update.key ]; then
  rm -f update.pub update.key
  minisign -G -W -p update.pub -s update.key >/dev/null
fi

# FFmpeg stand-in: runs the system's FFmpeg; a trailing comment pads it past
# the 10,000,000-byte minimum.
if [ ! -f ffmpeg ]; then
  {
    printf '#!/bin/sh\nexec /usr/bin/ffmpeg "$@"\n'
    head -c 10000100 /dev/zero | tr '\0' '#'
    printf '\n'
  } > ffmpeg.tmp
  chmod 755 ffmpeg.tmp
  mv ffmpeg.tmp ffmpeg
fi
