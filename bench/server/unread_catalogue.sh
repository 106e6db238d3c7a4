#!/usr/bin/env bash
# Catalogue answers nobody reads: a share of 50,000 videos, 512 connections
# from four addresses (128 each) that ask /api/libraries and never read, then
# 10 fresh clients from new addresses reading it whole: the server's resident
# memory (largest VmRSS seen, VmHWM) and the fresh clients' wait; beside nginx
# serving the same JSON as a file with the same limits (512 connections, 128
# per address, 30 s for a request, 120 s idle). Then the CPU time of 64
# connections reading the catalogue again and again (wrk), both servers.
# Usage: bench/server/unread_catalogue.sh [build-dir]   (root; needs nginx-light, wrk, curl)
set -euo pipefail
. "$(dirname "$0")/limited_nginx.sh"

build=$(realpath "${1:-build/main}")
server_bin="$build/src/server/tv_serve"
fresh_bin="$build/bench/server/bench_fresh_client"
for bin in "$server_bin" "$fresh_bin"; do
  [ -x "$bin" ] || { echo "missing $bin (build targets tv_serve, bench_fresh_client)" >&2; exit 1; }
done

# Our server binds 0.0.0.0 candidates: run everything in a namespace of its own.
if [ -z "${TV_BENCH_IN_NETNS:-}" ]; then
  exec unshare -n env TV_BENCH_IN_NETNS=1 bash "$0" "$build"
fi
ip link set lo up
# The crowd and the servers hold more descriptors than the usual soft limit.
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d /tmp/tv-bench-unread-XXXXXX)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

tree="$work/share"
echo "preparing 50,000 empty videos in $tree ..." >&2
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(50):
    for b in range(10):
        d = os.path.join(root, f"Show {a:02d} - a series with a longer title", f"Season {b}")
        os.makedirs(d, exist_ok=True)
        for c in range(100):
            open(os.path.join(d, f"Episode {c:03d} - the episode title.mp4"), "wb").close()
PY
cat > "$work/config.json" <<JSON
{"device_name":"Bench","folders":[
 {"id":"f1","path":"$tree","name":"Share","enabled":true,"video_count":50000,"total_size":0}]}
JSON

"$server_bin" "$work/config.json" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:8080/api/ping && break; sleep 0.1; done
mkdir -p "$work/www/api"
curl -sf -o "$work/www/api/libraries" http://127.0.0.1:8080/api/libraries
bytes=$(stat -c %s "$work/www/api/libraries")

limited_nginx_conf "$work/nginx" 'keepalive_requests 1000000;' \
  "location = /api/libraries { root $work/www; default_type application/json; }"
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null http://127.0.0.1:18081/api/ping && break; sleep 0.1; done
workers=$(pgrep -d, -P "$nginx_pid")

echo
echo "/api/libraries of 50,000 videos ($bytes bytes): 4 addresses x 128 connections ask and never read,"
echo "then 10 fresh clients from new addresses read it whole:"
printf '| %-8s | %-118s |\n' "server" "memory and fresh client"
printf '|%s|%s|\n' "----------" "------------------------------------------------------------------------------------------------------------------------"
printf '| %-8s | %-118s |\n' "tessvane" "$("$fresh_bin" 8080 unread /api/libraries 4 "$server_pid")"
printf '| %-8s | %-118s |\n' "nginx" "$("$fresh_bin" 18081 unread /api/libraries 4 "$nginx_pid,$workers")"

# CPU seconds (user + system) a process and its threads have used.
cpu_seconds() {
  local pid
  local total=0
  for pid in ${1//,/ }; do
    read -r -a fields < "/proc/$pid/stat"
    total=$((total + fields[13] + fields[14]))
  done
  python3 -c "import os; print($total / os.sysconf('SC_CLK_TCK'))"
}
seconds=${BENCH_SECONDS:-8}
loop() {  # port pids
  local before after rate
  before=$(cpu_seconds "$2")
  rate=$(wrk -t4 -c64 -d"${seconds}s" "http://127.0.0.1:$1/api/libraries" | awk '/^Requests\/sec/ {print $2}')
  after=$(cpu_seconds "$2")
  python3 -c "print(f'{$rate:.1f} answers/s, {($after - $before) / $seconds:.2f} cores')"
}
echo
echo "64 connections reading /api/libraries again and again (wrk, $seconds s):"
printf '| %-8s | %-40s |\n' "tessvane" "$(loop 8080 "$server_pid")"
printf '| %-8s | %-40s |\n' "nginx" "$(loop 18081 "$nginx_pid,$workers")"
