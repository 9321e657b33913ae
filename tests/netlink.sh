#!/usr/bin/env bash
# Two network namespaces of the test's own, A and B, joined through a third, W, where the
# link runs through a vde hub and a wirefilter that delays it; nftables in B thins or cuts it.
#   netlink.sh up ID DELAY_MS   A has 10.213.N.1, B 10.213.N.2 (N from ID)
#   netlink.sh loss ID PCT      B drops PCT % of what crosses the link, each way (0: none)
#   netlink.sh cut ID           B drops everything that crosses the link
#   netlink.sh down ID
# Only addresses inside these namespaces are ever used.
set -euo pipefail
cmd=$1 id=$2
a=vt$id-a b=vt$id-b w=vt$id-w
dir=/tmp/vihtol-netlink-$id
net=10.213.$((id % 250))

nft_b() { ip netns exec "$b" nft "$@"; }

case $cmd in
up)
  delay=${3:-0}
  for ns in "$a" "$b" "$w"; do ip netns add "$ns"; ip -n "$ns" link set lo up; done
  ip link add va0 netns "$a" type veth peer name va1 netns "$w"
  ip link add vb0 netns "$b" type veth peer name vb1 netns "$w"
  ip -n "$a" addr add "$net.1/24" dev va0
  ip -n "$b" addr add "$net.2/24" dev vb0
  ip -n "$a" link set va0 up
  ip -n "$b" link set vb0 up
  for side in a b; do
    ip -n "$w" link add br$side type bridge
    ip -n "$w" tuntap add tap$side mode tap
    ip -n "$w" link set v${side}1 master br$side
    ip -n "$w" link set tap$side master br$side
    for dev in br$side v${side}1 tap$side; do ip -n "$w" link set "$dev" up; done
  done
  mkdir -p "$dir"
  ip netns exec "$w" vde_switch --daemon --hub --tap tapa --sock "$dir/switch" --pidfile "$dir/switch.pid" \
    </dev/null >"$dir/switch.log" 2>&1
  ip netns exec "$w" setsid -f sh -c "echo \$\$ > '$dir/filter.pid'; sleep infinity | exec wirefilter -v '$dir/switch:tap://tapb' -d $delay" \
    </dev/null >"$dir/filter.log" 2>&1
  # The link is up once B answers across it.
  for _ in $(seq 1 100); do
    ip netns exec "$a" ping -c 1 -W 1 "$net.2" >/dev/null 2>&1 && exit 0
    sleep 0.1
  done
  echo "netlink: $net.2 does not answer across the link" >&2
  exit 1
  ;;
loss)
  pct=$3
  nft_b delete table inet vihtol_loss 2>/dev/null || true
  if [ "$pct" -gt 0 ]; then
    nft_b add table inet vihtol_loss
    nft_b "add chain inet vihtol_loss in { type filter hook input priority 0; }"
    nft_b "add chain inet vihtol_loss out { type filter hook output priority 0; }"
    nft_b add rule inet vihtol_loss in iifname vb0 numgen random mod 100 '<' "$pct" drop
    nft_b add rule inet vihtol_loss out oifname vb0 numgen random mod 100 '<' "$pct" drop
  fi
  ;;
cut)
  nft_b add table inet vihtol_cut
  nft_b "add chain inet vihtol_cut in { type filter hook input priority -10; }"
  nft_b "add chain inet vihtol_cut out { type filter hook output priority -10; }"
  nft_b add rule inet vihtol_cut in iifname vb0 drop
  nft_b add rule inet vihtol_cut out oifname vb0 drop
  ;;
down)
  set +e
  for ns in "$a" "$b" "$w"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill $pids 2>/dev/null
  done
  sleep 0.2
  for ns in "$a" "$b" "$w"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$dir"
  exit 0
  ;;
*)
  echo "usage: netlink.sh up|loss|cut|down ID [...]" >&2
  exit 2
  ;;
esac
