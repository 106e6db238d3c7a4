#!/usr/bin/env bash
# Inside the new namespaces (see run.sh): loopback up, fresh HOME/XDG/TMPDIR
# folders of this run's own, then the tests under a private session bus and
# X server. The host's /tmp stays visible: the checkout and the build folder
# may live there.
set -euo pipefail
ip link set lo up
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/tessvane-e2e.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox"/{home,config,data,cache,run,tmp}
chmod 700 "$sandbox/run"
export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_DATA_HOME=$sandbox/data
export XDG_CACHE_HOME=$sandbox/cache XDG_RUNTIME_DIR=$sandbox/run TMPDIR=$sandbox/tmp
export NO_AT_BRIDGE=1 GTK_A11Y=none
# Software GL compositing makes the page process slow enough on a busy machine
# that the driver declares it hung; the page renders the same without it.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
rc=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  xcompmgr >/dev/null 2>&1 &
  node --test --test-concurrency=1 "$@"; rc=$?
  kill %1 2>/dev/null || true
  exit $rc' _ "$@" || rc=$?
exit $rc
