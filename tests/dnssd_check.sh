#!/usr/bin/env bash
# Two test hosts on one link, each with a system bus and an avahi-daemon of its own, as two
# machines on a local network: namespaces A and B joined by a veth pair, each with a mount
# namespace of its own whose /run holds its bus and daemon. tst_dnssd runs in B and starts
# programs in A.   dnssd_check.sh TST_DNSSD
set -uo pipefail
test_binary=$1
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the local-network test makes network namespaces, which needs root"; exit 77; }
for tool in ip unshare nsenter dbus-daemon avahi-daemon avahi-browse; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done
tag=vd$$
a=${tag}a b=${tag}b
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for ns in "$a" "$b"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null; done
  done
  sleep 0.3
  for ns in "$a" "$b"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
}
trap cleanup EXIT
ip netns add "$a" && ip netns add "$b" || { echo "SKIP: network namespaces cannot be made here"; exit 77; }
ip link add "${tag}x" type veth peer name "${tag}y"
ip link set "${tag}x" netns "$a"
ip link set "${tag}y" netns "$b"
ip netns exec "$a" ip addr add 10.77.0.1/24 dev "${tag}x"
ip netns exec "$b" ip addr add 10.77.0.2/24 dev "${tag}y"
for ns in "$a" "$b"; do
  ip netns exec "$ns" ip link set lo up
done
ip netns exec "$a" ip link set "${tag}x" up
ip netns exec "$b" ip link set "${tag}y" up

# A host's own /run: its system bus and its avahi-daemon on its end of the link, under a host
# name of its own; then $@.
host() {
  local iface=$1 name=$2; shift 2
  mount -t tmpfs tmpfs /run
  mkdir -p /run/dbus /run/avahi-daemon
  dbus-daemon --system --fork --nopidfile
  printf '[server]\nhost-name=%s\nallow-interfaces=%s\nuse-ipv6=no\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' \
    "$name" "$iface" > /run/avahi.conf
  avahi-daemon --no-drop-root --no-chroot -f /run/avahi.conf -D
  for _ in $(seq 1 50); do [ -e /run/avahi-daemon/socket ] && break; sleep 0.1; done
  exec "$@"
}
export -f host
ip netns exec "$a" unshare -m bash -c "host ${tag}x vihtol-a sleep infinity" &
pids+=($!)
for _ in $(seq 1 50); do
  holder=$(ip netns pids "$a" | while read -r p; do [ "$(cat /proc/$p/comm)" = sleep ] && echo "$p"; done | head -n1)
  [ -n "$holder" ] && break
  sleep 0.1
done
[ -n "$holder" ] || { echo "FAIL: host A did not come up"; exit 1; }
sleep 0.5
export DNSSD_HOST_A=$holder DNSSD_ADDRESS_A=10.77.0.1
ip netns exec "$b" unshare -m bash -c "host ${tag}y vihtol-b '$test_binary'"
