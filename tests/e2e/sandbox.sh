#!/usr/bin/env bash
# Inside the new namespaces (see run.sh): loopback up, a fresh /tmp, then the
# tests under a private session bus and X server.
set -euo pipefail
ip link set lo up
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p /tmp/sandbox/{home,config,data,cache,run}
chmod 700 /tmp/sandbox/run
export HOME=/tmp/sandbox/home XDG_CONFIG_HOME=/tmp/sandbox/config XDG_DATA_HOME=/tmp/sandbox/data
export XDG_CACHE_HOME=/tmp/sandbox/cache XDG_RUNTIME_DIR=/tmp/sandbox/run
export NO_AT_BRIDGE=1 GTK_A11Y=none
# Software GL compositing makes the page process slow enough on a busy machine
# that the driver declares it hung; the page renders the same without it.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  xcompmgr >/dev/null 2>&1 &
  node --test --test-concurrency=1 "$@"; rc=$?
  kill %1 2>/dev/null || true
  exit $rc' _ "$@"
