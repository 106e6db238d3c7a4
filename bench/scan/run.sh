#!/usr/bin/env bash
# count_videos against `find DIR -type f` on a generated tree of 50,000 files
# in 5,000 folders; prints both times and their ratio.
# Usage: bench/scan/run.sh [BUILD_DIR]   (default build/main)
set -euo pipefail
build=${1:-build/main}
cmake --build "$build" --target scan_bench >/dev/null
"$build/bench/scan/scan_bench"
