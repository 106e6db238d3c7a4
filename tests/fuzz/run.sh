#!/usr/bin/env bash
# Runs one fuzz target on its seed corpus for FUZZ_SECONDS (default 10).
# New inputs and any crashing input go to the work folder, never to the seeds.
# usage: run.sh <fuzzer> <seed-corpus> <work-folder>
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3
seconds=${FUZZ_SECONDS:-10}
mkdir -p "$work/corpus"

# The targets' own files (a folder tree, a settings file saved on every input)
# go to memory when it can: each save syncs to the disk. Removed even after a crash.
base=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/tv-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Sanitizer reports name functions and lines.
export PATH=/usr/lib/llvm-14/bin:$PATH

args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$work/")
dict="$seeds.dict"
[ -f "$dict" ] && args+=(-dict="$dict")
echo "fuzzing $(basename "$fuzzer") for ${seconds}s; findings go to $work/"
status=0
TMPDIR=$scratch "$fuzzer" "${args[@]}" "$work/corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "to reproduce: $fuzzer $work/<crash-…|timeout-…|leak-… file>"
fi
exit "$status"
