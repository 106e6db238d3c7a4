#!/usr/bin/env bash
# The retrying CTest run names every test that needed a second try, and its
# closing line is still CTest's count; its status is CTest's. A small CTest
# project of its own: tests that fail on the first try only, one that always
# fails, one that always passes.
set -u
script=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/src" "$dir/marks"
# Fails the first time it runs in this folder, passes afterwards.
once='if [ -e "$0" ]; then exit 0; fi; : >"$0"; echo first try; exit 1'
cat >"$dir/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(retry_probe NONE)
enable_testing()
add_test(NAME flaky.one COMMAND sh -c [[$once]] $dir/marks/one)
add_test(NAME "flaky two/with space" COMMAND sh -c [[$once]] $dir/marks/two)
add_test(NAME steady COMMAND true)
add_test(NAME broken COMMAND false)
CMAKE
cmake -S "$dir/src" -B "$dir/build" >/dev/null || fail "configure"

check() {  # <want status> <want retried line> <want count line> <ctest args…>
  local want_status=$1 want_retried=$2 want_count=$3
  shift 3
  local out status
  out=$(bash "$script" "$dir/build" "$@" 2>&1)
  status=$?
  [ "$status" -eq "$want_status" ] || fail "$* ended with $status, not $want_status: $out"
  local tail2
  tail2=$(tail -n 2 <<<"$out")
  [ "$tail2" = "$want_retried"$'\n'"$want_count" ] ||
    fail "$*: the closing lines were
$tail2
instead of
$want_retried
$want_count"
}

# In parallel: both flaky tests and the broken one ran twice; only the broken one failed.
check 8 "retried: broken, flaky two/with space, flaky.one" \
  "75% tests passed, 1 tests failed out of 4" -j3
# The next run in the same tree does not count the last run's retries.
check 0 "retried: none" "100% tests passed, 0 tests failed out of 3" -E broken
check 8 "retried: broken" "0% tests passed, 1 tests failed out of 1" -R broken
echo "ok"
