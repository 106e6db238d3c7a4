#!/usr/bin/env bash
# Runs end-to-end test files against the real program, in a sandbox:
# a private network namespace with only loopback (the program sends beacon
# and SSDP datagrams), a private session bus, Xvfb with a compositing manager,
# and HOME/XDG folders in a temporary folder.
#   run.sh <tessvane binary> <artifact dir> <test file>...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "$1"); artifacts=$2; shift 2
mkdir -p "$artifacts"

# npm packages from the committed lock file; one install at a time.
(
  flock 9
  if [ ! -f "$here/node_modules/.package-lock.json" ] ||
     [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
  fi
) 9>"/tmp/tessvane-e2e-npm.lock"

sandbox=$(mktemp -d /tmp/tessvane-e2e.XXXXXX)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox"/{home,config,data,cache,run}
chmod 700 "$sandbox/run"

export TESSVANE_BIN="$bin" TESSVANE_ARTIFACTS=$(realpath "$artifacts")
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/run"
export NO_AT_BRIDGE=1 GTK_A11Y=none
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

files=("$@")
exec unshare -n -- bash -c '
  set -e
  ip link set lo up
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
    xcompmgr >/dev/null 2>&1 &
    node --test --test-concurrency=1 \"\$@\"; rc=\$?
    kill %1 2>/dev/null || true
    exit \$rc" _ "$@"' _ "${files[@]}"
