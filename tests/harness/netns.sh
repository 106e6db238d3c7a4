#!/usr/bin/env bash
# Test hosts in network namespaces, so that nothing a test starts (beacon, SSDP, the whole app)
# can send onto the machine's real network. Needs root and iproute2.
#
# Two hosts joined by a veth pair:
#   "pc"      10.77.0.1/24, default route via 10.77.0.2   (runs the program under test)
#   "headset" 10.77.0.2/24, default route via 10.77.0.1   (runs the client)
# Namespace names are unique per run: <base>-pc and <base>-hs, base "tvns-<owner pid>-<tag>".
#
# Command line:
#   netns.sh pair -- CMD [ARGS...]
#       Creates both hosts, runs CMD in the current namespace with TV_NS_PC and TV_NS_HEADSET set
#       to the namespace names, deletes both afterwards (also on failure or signal) and exits with
#       CMD's status. Inside CMD:  ip netns exec "$TV_NS_PC" ./app &  ip netns exec "$TV_NS_HEADSET" ./client
#       or  netns.sh exec pc ./app  /  netns.sh exec headset ./client.
#   netns.sh exec pc|headset CMD [ARGS...]
#       Runs CMD in the host named by TV_NS_PC / TV_NS_HEADSET.
#   netns.sh lo -- CMD [ARGS...]
#       Runs CMD in a private namespace holding only loopback (up). Broadcast and multicast
#       sends fail there with ENETUNREACH and joining a group fails with ENODEV (no default route),
#       so the SSDP responder cannot set up; use "pair" to exercise discovery.
#   netns.sh up-pair BASE | up-apart BASE | link BASE | up-lo BASE | down BASE
#       For fixtures that manage lifetimes themselves: create BASE-pc/BASE-hs (up-apart: each with
#       only loopback up, until "link" joins them as above), or BASE-lo with only loopback up;
#       delete every BASE-* namespace. BASE must start with "tvns-<owner pid>-".
#   netns.sh sweep
#       Deletes tvns-* namespaces whose owner process is gone (left by a killed run).
#
# Sourced (". netns.sh"): the same as functions -- netns_pair_up [BASE] (sets TV_NS_PC,
# TV_NS_HEADSET and an EXIT trap that deletes them), netns_down BASE, in_pc CMD, in_headset CMD.

TV_NETNS_PREFIX=tvns
TV_PC_ADDR=10.77.0.1
TV_HEADSET_ADDR=10.77.0.2

netns_sweep() {
  local ns owner
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ $ns =~ ^${TV_NETNS_PREFIX}-([0-9]+)- ]] || continue
    owner=${BASH_REMATCH[1]}
    kill -0 "$owner" 2>/dev/null || ip netns del "$ns" 2>/dev/null || true
  done
}

netns_down() {
  local base=$1 ns
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ $ns == "$base"-* ]] && { ip netns del "$ns" 2>/dev/null || true; }
  done
  return 0
}

# Creates BASE-pc and BASE-hs with only loopback up; cleans up what it made on failure.
netns_up_apart() {
  local base=$1 pc="$1-pc" hs="$1-hs"
  netns_sweep
  if ! {
    ip netns add "$pc" && ip netns add "$hs" &&
      ip -n "$pc" link set lo up && ip -n "$hs" link set lo up
  }; then
    netns_down "$base"
    echo "netns: could not create $pc / $hs" >&2
    return 1
  fi
}

# Joins BASE-pc and BASE-hs by a veth pair with their addresses and default routes.
netns_link() {
  local pc="$1-pc" hs="$1-hs"
  ip link add veth-pc netns "$pc" type veth peer name veth-hs netns "$hs" &&
    ip -n "$pc" addr add "$TV_PC_ADDR/24" brd + dev veth-pc &&
    ip -n "$hs" addr add "$TV_HEADSET_ADDR/24" brd + dev veth-hs &&
    ip -n "$pc" link set veth-pc up && ip -n "$hs" link set veth-hs up &&
    ip -n "$pc" route add default via "$TV_HEADSET_ADDR" &&
    ip -n "$hs" route add default via "$TV_PC_ADDR"
}

# Creates BASE-pc and BASE-hs joined by a veth pair; cleans up what it made on failure.
netns_up_pair() {
  netns_up_apart "$1" || return 1
  if ! netns_link "$1"; then
    netns_down "$1"
    echo "netns: could not link $1-pc and $1-hs" >&2
    return 1
  fi
}

netns_up_lo() {
  local ns="$1-lo"
  netns_sweep
  if ! { ip netns add "$ns" && ip -n "$ns" link set lo up; }; then
    netns_down "$1"
    echo "netns: could not create $ns" >&2
    return 1
  fi
}

netns_new_base() { echo "$TV_NETNS_PREFIX-$$-${RANDOM}${RANDOM}"; }

netns_pair_up() {
  local base=${1:-$(netns_new_base)}
  netns_up_pair "$base" || return 1
  TV_NS_BASE=$base TV_NS_PC="$base-pc" TV_NS_HEADSET="$base-hs"
  export TV_NS_PC TV_NS_HEADSET
  # shellcheck disable=SC2064  # the name is fixed now on purpose
  trap "netns_down '$base'" EXIT
  trap "exit 130" INT TERM HUP
}

in_pc() { ip netns exec "${TV_NS_PC:?no pc namespace}" "$@"; }
in_headset() { ip netns exec "${TV_NS_HEADSET:?no headset namespace}" "$@"; }

netns_usage() {
  sed -n '2,/^$/s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

netns_main() {
  set -u
  local cmd=${1:-}
  shift || true
  case $cmd in
    pair)
      [[ ${1:-} == -- ]] && shift
      (($#)) || netns_usage
      netns_pair_up || exit 1
      "$@" &
      local child=$!
      trap 'kill -TERM "$child" 2>/dev/null' INT TERM HUP
      wait "$child"
      local status=$?
      # wait returns early when a trapped signal arrives; collect the real status.
      if kill -0 "$child" 2>/dev/null; then wait "$child"; status=$?; fi
      exit "$status"
      ;;
    exec)
      local host=${1:-}
      shift || true
      (($#)) || netns_usage
      case $host in
        pc) exec ip netns exec "${TV_NS_PC:?run under netns.sh pair}" "$@" ;;
        headset) exec ip netns exec "${TV_NS_HEADSET:?run under netns.sh pair}" "$@" ;;
        *) netns_usage ;;
      esac
      ;;
    lo)
      [[ ${1:-} == -- ]] && shift
      (($#)) || netns_usage
      exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' netns-lo "$@"
      ;;
    up-pair | up-apart | link | up-lo | down)
      local base=${1:-}
      [[ $base =~ ^${TV_NETNS_PREFIX}-[0-9]+- ]] || netns_usage
      case $cmd in
        up-pair) netns_up_pair "$base" ;;
        up-apart) netns_up_apart "$base" ;;
        link) netns_link "$base" ;;
        up-lo) netns_up_lo "$base" ;;
        down) netns_down "$base" ;;
      esac
      ;;
    sweep) netns_sweep ;;
    *) netns_usage ;;
  esac
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  netns_main "$@"
fi
