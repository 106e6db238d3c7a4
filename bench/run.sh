#!/usr/bin/env bash
# Runs every benchmark script (bench/*/run.sh) against the build folder given.
set -euo pipefail
build=${1:-build/main}
for script in "$(dirname "$0")"/*/run.sh; do
  [ -f "$script" ] || continue
  echo "== $script"
  bash "$script" "$build"
done
