#!/usr/bin/env bash
# Runs the Windows test suites of a build tree under Wine, inside a private
# network namespace (loopback up, multicast routed to it): the discovery tests
# send multicast and broadcast, and nothing of ours may reach the real network.
# Usage: scripts/windows-test.sh <build-tree> [ctest arguments…]
set -euo pipefail
tree=$(cd "$1" && pwd)
shift

if [ "${TV_IN_TEST_NETNS:-}" != 1 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -E)
  exec "${sudo_cmd[@]}" env TV_IN_TEST_NETNS=1 unshare -n -m -- bash "$0" "$tree" "$@"
fi

# The window tests need a display, and Wine's helpers must see it from the
# start: a private X server for the whole run.
if [ "${TV_IN_TEST_XVFB:-}" != 1 ]; then
  exec env TV_IN_TEST_XVFB=1 xvfb-run -a bash "$0" "$tree" "$@"
fi

ip link set lo up
# Two adapters for the LAN address, each a veth pair whose far end stays in
# this namespace (nothing leaves it): the first has no default route, the
# second carries it.
for link in tv-a tv-b; do
  ip link add $link type veth peer name $link-p
  ip link set $link up && ip link set $link-p up
done
ip addr add 192.0.2.20/24 dev tv-a
ip addr add 198.51.100.7/24 dev tv-b
ip route add default via 198.51.100.1 dev tv-b
export TV_TEST_LAN_IPV4=198.51.100.7
# Discovery's multicast and broadcast stay on loopback.
ip route add 224.0.0.0/4 dev lo
ip route add 255.255.255.255/32 dev lo

# A small file system of this run's own (the mount namespace is private) for
# the tests of saves on a full disk: they use up its blocks and inodes. Wine
# runs as root here, so only a real full disk makes a save fail.
small_disk=$tree/small-disk
mkdir -p "$small_disk"
if mount -t tmpfs -o size=256k,nr_inodes=64,mode=0755 tv-small-disk "$small_disk"; then
  export TV_TEST_SMALL_DISK="Z:${small_disk//\//\\}"
else
  echo "no small disk could be mounted: the tests of saves on a full disk are skipped" >&2
fi

# One prefix per build tree, kept between runs (a fresh one takes 10-20 s).
export WINEPREFIX=$tree/wineprefix
mkdir -p "$WINEPREFIX"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts when the prefix is made, and no debugger
# for a test program that crashes: Wine's would wait for a user until the
# test's time-out, so the crash ends the program and fails the test at once.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# A wineserver from an earlier run belongs to another namespace (it owns the sockets).
wineserver -k >/dev/null 2>&1 || true
# One persistent wineserver and the prefix's services, started with their output
# away from ctest's pipes (else ctest waits for them to close).
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
# A drive letter whose folder is not there yet, like a mapped drive not yet
# connected at login: the settings tests connect it by making that folder.
absent_drive=$tree/absent-drive
rm -rf "$absent_drive"
ln -sfn "$absent_drive" "$WINEPREFIX/dosdevices/t:"
export TV_TEST_ABSENT_DRIVE=T: TV_TEST_ABSENT_DRIVE_FOLDER="Z:${absent_drive//\//\\}"
status=0
# Now and then Wine fails to start a test program under load (it ends at once,
# printing nothing); a second try tells that apart from a failing test, which
# fails both times. The run's end names every test that needed the second try.
bash "$(dirname "$0")/ctest-retry.sh" "$tree" "$@" || status=$?
wineserver -k >/dev/null 2>&1 || true
exit $status
