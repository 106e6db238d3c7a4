#!/usr/bin/env bash
# Media server side by side with nginx (sendfile on) serving the same files,
# all on loopback inside a private network namespace:
#   single-connection throughput of a 1 GiB file, wrk -c64 on a 5 MB file,
#   wrk with a 1 MB Range request, requests/s of /api/ping, and /api/libraries
#   on a 50,000-file tree against find(1) on the same tree; then how long a
#   fresh client waits while eight addresses trickle requests into every
#   connection slot and reconnect at once when cut, and while five addresses
#   hold every slot with whole requests read slowly or never; whether a client
#   whose head comes in two packets is answered among eight trickling
#   addresses; and whether readers started before each crowd get every byte.
#   The crowd figures are also taken from nginx given the same limits (512
#   connections, 128 per address, 30 s for a request, 120 s idle). Last,
#   unread_catalogue.sh: memory while 512 catalogue answers wait unread.
# Usage: bench/server/run.sh [build-dir]   (root; needs nginx-light, wrk, curl)
set -euo pipefail
. "$(dirname "$0")/limited_nginx.sh"

build=$(realpath "${1:-build/main}")
server_bin="$build/src/server/tv_serve"
walk_bin="$build/bench/server/bench_catalogue_walk"
fresh_bin="$build/bench/server/bench_fresh_client"
for bin in "$server_bin" "$walk_bin" "$fresh_bin"; do
  [ -x "$bin" ] || { echo "missing $bin (build targets tv_serve, bench_catalogue_walk, bench_fresh_client)" >&2; exit 1; }
done

# Our server binds 0.0.0.0 candidates: run everything in a namespace of its own.
if [ -z "${TV_BENCH_IN_NETNS:-}" ]; then
  exec unshare -n env TV_BENCH_IN_NETNS=1 bash "$0" "$build"
fi
ip link set lo up

work=$(mktemp -d /tmp/tv-bench-server-XXXXXX)
server_pid=""
nginx_pid=""
limited_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -n "$limited_pid" ] && kill "$limited_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

duration=${BENCH_SECONDS:-8}
media="$work/media"
tree="$work/tree"
mkdir -p "$media" "$tree"

echo "preparing files in $work ..." >&2
head -c $((1 << 30)) /dev/urandom > "$media/big.mp4"
head -c $((5 * 1000 * 1000)) /dev/urandom > "$media/mid.mp4"
# 50,000 videos: 50 top folders x 10 sub-folders x 100 files, some names with spaces.
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(50):
    for b in range(10):
        d = os.path.join(root, f"Show {a:02d}", f"Season {b}")
        os.makedirs(d, exist_ok=True)
        for c in range(100):
            with open(os.path.join(d, f"Episode {c:03d}.mp4"), "wb") as f:
                f.write(b"x" * (c + 1))
PY

cat > "$work/config.json" <<JSON
{"device_name":"Bench","folders":[
 {"id":"f1","path":"$media","name":"Media","enabled":true,"video_count":2,"total_size":0},
 {"id":"f2","path":"$tree","name":"Tree","enabled":true,"video_count":50000,"total_size":0}]}
JSON

mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
user root;
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { video/mp4 mp4; }
  server {
    listen 127.0.0.1:18080;
    location /media/f1/ { alias $media/; }
    location = /api/ping { default_type application/json; return 200 '{"ok":true}'; }
  }
}
CONF

"$server_bin" "$work/config.json" 2>"$work/server.log" &
server_pid=$!
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null http://127.0.0.1:8080/api/ping && curl -sf -o /dev/null http://127.0.0.1:18080/api/ping && break
  sleep 0.1
done
grep -q "listening on port 8080" "$work/server.log" || { cat "$work/server.log" >&2; exit 1; }

ours=http://127.0.0.1:8080
theirs=http://127.0.0.1:18080

# Page cache warm for both.
cat "$media/big.mp4" "$media/mid.mp4" > /dev/null

# Single-connection downloads, ours and nginx's taken in turn (the figure is
# noisy); the best of five each, in MB/s.
single_pair() {
  local best_a=0 best_b=0 a b
  for _ in 1 2 3 4 5; do
    a=$(curl -s -o /dev/null -w '%{speed_download}' "$1")
    b=$(curl -s -o /dev/null -w '%{speed_download}' "$2")
    best_a=$(python3 -c "print(max($best_a, $a))")
    best_b=$(python3 -c "print(max($best_b, $b))")
  done
  python3 -c "print(f'{$best_a/1e6:.0f} {$best_b/1e6:.0f}')"
}

# wrk: requests/s and transfer/s.
load() {
  local url=$1; shift
  wrk -t4 -c64 -d"${duration}s" "$@" "$url" | awk '
    /^Requests\/sec/ {r=$2}
    /^Transfer\/sec/ {t=$2}
    /Non-2xx/ {bad=$NF}
    END {printf "%.0f req/s (%s/s)%s", r, t, bad ? " NON-2XX:" bad : ""}'
}

ratio() { python3 -c "a=float('$1'.split()[0]); b=float('$2'.split()[0]); print(f'{a/b:.2f}')"; }

row() {  # name ours theirs
  printf '| %-34s | %-28s | %-28s | %5s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"
}

echo
printf '| %-34s | %-28s | %-28s | %5s |\n' "measure" "tessvane" "nginx (sendfile)" "ratio"
printf '|%s|%s|%s|%s|\n' "------------------------------------" "------------------------------" "------------------------------" "-------"
read -r a b < <(single_pair "$ours/media/f1/big.mp4" "$theirs/media/f1/big.mp4")
row "1 GiB, one connection (best of 5)" "$a MB/s" "$b MB/s"
a=$(load "$ours/media/f1/mid.mp4"); b=$(load "$theirs/media/f1/mid.mp4")
row "wrk -c64, 5 MB file" "$a" "$b"
range=(-H "Range: bytes=104857600-105906175")
a=$(load "$ours/media/f1/big.mp4" "${range[@]}"); b=$(load "$theirs/media/f1/big.mp4" "${range[@]}")
row "wrk -c64, 1 MiB Range of 1 GiB" "$a" "$b"
a=$(load "$ours/api/ping"); b=$(load "$theirs/api/ping")
row "wrk -c64, /api/ping" "$a" "$b"

# Catalogue: mean wall time of repeated runs, warm cache.
runs=${CATALOGUE_RUNS:-10}
mean_ms() {
  "$@" > /dev/null
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" > /dev/null; done
  end=$(date +%s%N)
  python3 -c "print(f'{($end - $start) / $runs / 1e6:.1f}')"
}
files=$(curl -s "$ours/api/libraries" | python3 -c "import json,sys; print(sum(len(f['files']) for f in json.load(sys.stdin)['folders']))")
lib=$(mean_ms curl -s -o /dev/null "$ours/api/libraries")
tree_ms=$(mean_ms curl -s -o /dev/null "$ours/api/tree")
find_sizes=$(mean_ms find "$tree" "$media" -type f -printf '%s %p\n')
find_plain=$(mean_ms find "$tree" "$media")
in_process=$("$walk_bin" "$tree" "$runs" | awk '/^libraries/ {print $2}')
echo
echo "catalogue over $files videos (mean of $runs runs, warm cache):"
printf '| %-44s | %9s | %13s |\n' "measure" "ms" "vs find+size"
printf '|%s|%s|%s|\n' "----------------------------------------------" "-----------" "---------------"
printf '| %-44s | %9s | %13s |\n' "/api/libraries" "$lib" "$(ratio "$lib" "$find_sizes")"
printf '| %-44s | %9s | %13s |\n' "/api/tree" "$tree_ms" "$(ratio "$tree_ms" "$find_sizes")"
printf '| %-44s | %9s | %13s |\n' "api_libraries in-process (tree only, no HTTP)" "$in_process" "$(ratio "$in_process" "$find_sizes")"
printf '| %-44s | %9s | %13s |\n' "find -type f -printf '%s %p' (names+sizes)" "$find_sizes" "1.00"
printf '| %-44s | %9s | %13s |\n' "find (names only, no stat)" "$find_plain" "$(ratio "$find_plain" "$find_sizes")"

# Link meshes: ten folders each linking to the other nine (walked once per way
# in, about 157 s), and a share holding links to its parent and grandparent
# (the grandparent is this whole work folder, the 50,000-file tree included).
# Each directory is walked once per walk, so each answer stays within a second.
mesh="$work/mesh"
python3 - "$mesh" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(10):
    d = os.path.join(root, f"m{i}")
    os.makedirs(d, exist_ok=True)
    open(os.path.join(d, f"v{i}.mp4"), "wb").close()
for i in range(10):
    for k in range(10):
        if k != i:
            os.symlink(f"../m{k}", os.path.join(root, f"m{i}", f"to {k}"))
PY
share="$work/above/share"
mkdir -p "$share"
ln -s .. "$share/parent"
ln -s ../.. "$share/grand"
echo
echo "catalogues in-process over link meshes (mean of 3 runs):"
for folder in "$mesh/m0" "$share"; do
  echo "  ${folder#$work/}: $("$walk_bin" "$folder" 3 | tr '\n' ' ')"
done

# A fresh client (127.0.0.1) asking /api/ping again and again while 127.0.0.2-9
# hold 128 connections each (the per-address share; 1,024 against 512 slots)
# with unending heads, bodies and chunked bodies, a byte a second, coming back
# at once when cut. Long enough to span the 30 s request deadline.
siege_seconds=${SIEGE_SECONDS:-45}
echo
echo "fresh client while 8 addresses x 128 connections trickle and reconnect ($siege_seconds s):"
echo "  $("$fresh_bin" 8080 trickle 8 128 "$siege_seconds")"

# The same crowds against nginx with our limits.
limited_nginx_conf "$work/limited" 'types { video/mp4 mp4; }' "location /media/f1/ { alias $media/; }"
nginx -c "$work/limited/nginx.conf" -p "$work/limited" &
limited_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null http://127.0.0.1:18081/api/ping && break; sleep 0.1; done

# A fresh client from a new address each try (10 tries, 15 s each at most),
# and 4 readers of the 1 GiB file from before each crowd until after it.
big=/media/f1/big.mp4
crowd_row() {  # name, then the arguments after the port
  local name=$1; shift
  printf '| %-40s | %-70s |\n' "$name" "$("$fresh_bin" 8080 "$@")"
  printf '| %-40s | %-70s |\n' "  nginx, same limits" "$("$fresh_bin" 18081 "$@")"
}
echo
echo "fresh client from a new address while whole requests or trickles hold every slot:"
printf '| %-40s | %-70s |\n' "crowd" "fresh client (10 tries)"
printf '|%s|%s|\n' "------------------------------------------" "------------------------------------------------------------------------"
crowd_row "slow readers, 5 addresses" slow-readers "$big" 5
crowd_row "paused streams, 5 addresses" paused-streams "$big" 5
crowd_row "8 addresses trickle; head in 2 packets" two-packet 8

# In a namespace of its own: it starts its own server and nginx on the same ports.
echo
env -u TV_BENCH_IN_NETNS bash "$(dirname "$0")/unread_catalogue.sh" "$build"
