# Sourced by the router's test: a home, a router and an internet namespace, joined by veth pairs
# and linked to nothing else; Debian's miniupnpd as the router, nftables doing its NAT.
#
# miniupnpd refuses every reserved and documentation range as its outside address and has no
# option to allow one, so the "internet" side uses a routable-looking prefix (11.10.20.0/24,
# 2a01:4f8:99::/64). It exists only on the veth pair between two of the test's own namespaces:
# no packet to it can leave them.
#   bed_up PREFIX         makes ${PREFIX}home, ${PREFIX}router, ${PREFIX}inet
#   router_up OUTSIDE UPNP NATPMP [RULE]   (re)starts miniupnpd, the router's outside address
#                         OUTSIDE, RULE a permission line before the home's own
#   router_down; bed_down
bed_up() {
  bed=$1
  home=${bed}home router=${bed}router inet=${bed}inet
  for n in $home $router $inet; do ip netns add $n && ip -n $n link set lo up || return 1; done
  ip link add h0 netns $home type veth peer name lan0 netns $router
  ip link add wan0 netns $router type veth peer name i0 netns $inet
  # The LAN's IPv6 addresses are there before the daemon starts, as it needs.
  ip -n $home addr add 192.168.77.2/24 dev h0
  ip -n $home -6 addr add 2a01:4f8:77::2/64 dev h0 nodad
  ip -n $router addr add 192.168.77.1/24 dev lan0
  ip -n $router -6 addr add 2a01:4f8:77::1/64 dev lan0 nodad
  ip -n $router -6 addr add 2a01:4f8:99::1/64 dev wan0 nodad
  ip -n $inet -6 addr add 2a01:4f8:99::2/64 dev i0 nodad
  for l in "$home h0" "$router lan0" "$router wan0" "$inet i0"; do set -- $l; ip -n $1 link set $2 up; done
  ip -n $home route add default via 192.168.77.1
  ip -n $home -6 route add default via 2a01:4f8:77::1
  ip -n $inet -6 route add 2a01:4f8:77::/64 via 2a01:4f8:99::1
  ip netns exec $router sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
  # The table and chains miniupnpd expects (its own nft_init.sh needs the separate miniupnpd
  # package), a default-deny forward chain, and counters of what reaches its two ports.
  ip netns exec $router nft -f - <<'NFT'
table inet filter {
  counter asked_upnp { }
  counter asked_natpmp { }
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "lan0" accept
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan0" masquerade
    jump postrouting_miniupnpd
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 1900 counter name asked_upnp
    udp dport 5351 counter name asked_natpmp
  }
}
NFT
}

router_up() {
  local outside=$1 upnp=$2 natpmp=$3 rule=${4:-}
  router_down
  ip -n $router addr flush dev wan0 scope global to 0.0.0.0/0
  ip -n $router addr add $outside/24 dev wan0
  ip -n $inet addr flush dev i0 to 0.0.0.0/0
  ip -n $inet addr add ${outside%.*}.2/24 dev i0
  ip netns exec $router nft flush chain inet filter miniupnpd
  ip netns exec $router nft flush chain inet filter prerouting_miniupnpd
  ip netns exec $router nft flush chain inet filter postrouting_miniupnpd
  ip netns exec $router nft reset counters >/dev/null
  cat >"$scratch/miniupnpd.conf" <<CONF
ext_ifname=wan0
ext_ifname6=wan0
listening_ip=lan0
http_port=0
enable_upnp=$upnp
enable_natpmp=$natpmp
secure_mode=yes
system_uptime=yes
lease_file=$scratch/miniupnpd.leases
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b
$rule
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  rm -f "$scratch/miniupnpd.leases"
  ip netns exec $router miniupnpd -f "$scratch/miniupnpd.conf" -d -P "$scratch/miniupnpd.pid" >>"$scratch/miniupnpd.log" 2>&1 &
  daemon=$!
  for _ in $(seq 1 50); do grep -q "Listening for NAT-PMP\|HTTP listening" "$scratch/miniupnpd.log" 2>/dev/null && break; sleep 0.1; done
  sleep 0.3
}

# It takes about 1.4 s to exit after SIGTERM; its namespace goes only after it.
router_down() {
  [ -n "${daemon:-}" ] || return 0
  kill $daemon 2>/dev/null
  wait $daemon 2>/dev/null
  daemon=
  : >"$scratch/miniupnpd.log"
}

# What reached the router's UPnP and NAT-PMP ports since router_up: "UPNP NATPMP" packets.
asked() {
  ip netns exec $router nft list counters | awk '/packets/ {printf "%s ", $2}'
}

# The router's port forward for 2100, while one exists.
forwarded() {
  ip netns exec $router nft list chain inet filter prerouting_miniupnpd | grep -q 'dport 2100'
}

bed_down() {
  router_down
  for n in $home $router $inet; do ip netns del $n 2>/dev/null; done
}
