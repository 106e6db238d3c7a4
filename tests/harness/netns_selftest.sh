#!/usr/bin/env bash
# Checks the namespace harness itself: hosts, addresses, routes, clean-up on success and failure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
netns="$here/netns.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || { echo "needs root; skipped"; exit 0; }

# Both hosts exist while the command runs, with their addresses and default routes.
out=$(bash "$netns" pair -- bash -c '
  echo "names $TV_NS_PC $TV_NS_HEADSET"
  bash "$0" exec pc ip -4 -br addr show dev veth-pc
  bash "$0" exec headset ip -4 -br addr show dev veth-hs
  bash "$0" exec pc ip route show default
  bash "$0" exec headset ip route show default' "$netns") || fail "pair run failed: $out"
grep -q "10.77.0.1/24" <<<"$out" || fail "pc address missing: $out"
grep -q "10.77.0.2/24" <<<"$out" || fail "headset address missing: $out"
grep -q "default via 10.77.0.2" <<<"$out" || fail "pc default route missing: $out"
grep -q "default via 10.77.0.1" <<<"$out" || fail "headset default route missing: $out"
read -r _ pc hs <<<"$(grep '^names ' <<<"$out")"
namespaces=$(ip netns list) || fail "cannot list the namespaces"
grep -qw -- "$pc" <<<"$namespaces" && fail "$pc left behind"
grep -qw -- "$hs" <<<"$namespaces" && fail "$hs left behind"

# The command's status comes back and the hosts go away also when it fails.
names=$(bash "$netns" pair -- bash -c 'echo "$TV_NS_PC"; exit 7')
status=$?
[ "$status" -eq 7 ] || fail "status $status instead of 7"
namespaces=$(ip netns list) || fail "cannot list the namespaces"
grep -qw -- "$names" <<<"$namespaces" && fail "$names left behind after a failure"

# The loopback-only host has nothing but lo, and it is up.
links=$(bash "$netns" lo -- ip -br link) || fail "lo run failed"
[ "$(wc -l <<<"$links")" -eq 1 ] || fail "more than loopback: $links"
grep -q '^lo .*UP' <<<"$links" || fail "loopback not up: $links"

echo "ok"
