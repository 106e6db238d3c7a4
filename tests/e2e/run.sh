#!/usr/bin/env bash
# Runs end-to-end test files against the real program, in a sandbox:
# a private network namespace with only loopback (the program sends beacon
# and SSDP datagrams), a private mount namespace, a private session bus,
# Xvfb with a compositing manager, and HOME/XDG/TMPDIR folders of the
# run's own (removed afterwards).
#   TESSVANE_USER_BIN=<build>/tessvane run.sh <test build of tessvane> <artifact dir> <test file>...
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

files=()
for f in "$@"; do files+=("$(realpath "$f")"); done
export TESSVANE_BIN="$bin" TESSVANE_ARTIFACTS=$(realpath "$artifacts")
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
exec unshare --net --mount --propagation private -- bash "$here/sandbox.sh" "${files[@]}"
