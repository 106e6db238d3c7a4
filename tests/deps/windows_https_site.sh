#!/usr/bin/env bash
# The HTTPS site of the Windows download tests, run by the host (Wine cannot
# start it): a throw-away CA, a certificate for localhost (Schannel under Wine
# matches host names only by DNS name), the two tools, and Python's file server
# on 127.0.0.1:48443 in the background. RSA keys: Wine's certificate chain check
# refuses an ECDSA signature whose r or s is shorter than the curve (about one
# signature in a hundred), which failed the tests at random.
# Usage: windows_https_site.sh start <folder> | stop <folder>
set -euo pipefail
dir=$2
if [ "$1" = stop ]; then
  [ -f "$dir/server.pid" ] && kill "$(cat "$dir/server.pid")" 2>/dev/null || true
  exit 0
fi
rm -rf "$dir"
mkdir -p "$dir/www/tessvane/models" "$dir/www/tessvane/tools"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Tessvane test CA" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >ext.txt
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile ext.txt 2>/dev/null
head -c 40000000 /dev/urandom >www/tessvane/models/depth_fp16.onnx
head -c 10000000 /dev/urandom >www/tessvane/tools/ffmpeg.exe
cat >server.py <<'PY'
import http.server, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain("server.pem", "server.key")
handler = lambda *a: http.server.SimpleHTTPRequestHandler(*a, directory="www")
server = http.server.ThreadingHTTPServer(("127.0.0.1", 48443), handler)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
setsid python3 server.py >server.log 2>&1 </dev/null &
echo $! >server.pid
for _ in $(seq 50); do
  if python3 -c 'import socket; socket.create_connection(("127.0.0.1", 48443), 1)' 2>/dev/null; then exit 0; fi
  sleep 0.1
done
echo "the test HTTPS site did not start" >&2
exit 1
