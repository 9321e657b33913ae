# The bed of the tests behind haproxy, sourced by them (as root): a network namespace for the
# balancer, one for the guests and one for each host, each joined to the balancer's by a veth
# pair, the guests on the first subnet and host N on the Nth after it; and the documented
# configuration with these hosts' addresses in place of the examples.
#   balancer_bed HOSTS      makes the namespaces: $lb_ns, $guest_ns, host_ns N, $scratch
#   balancer_config CONFIG  writes CONFIG so adapted to $scratch/haproxy.cfg
#   start_balancer          starts haproxy on it and waits for every host to be marked up
if [ "$(id -u)" != 0 ]; then echo "SKIP: network namespaces need root"; exit 77; fi
command -v haproxy >/dev/null || { echo "FAIL: haproxy is not installed (make test installs it)"; exit 1; }
id=$$
guest_ns=vlb$id-g lb_ns=vlb$id-lb
scratch=$(mktemp -d)
pids=()
hosts=0
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  ip netns del "$guest_ns" 2>/dev/null
  ip netns del "$lb_ns" 2>/dev/null
  for n in $(seq 1 $hosts); do ip netns del "$(host_ns $n)" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
addr() { echo "10.$((200 + id % 50)).$(( $1 )).$2"; }  # SUBNET HOST
host_ns() { echo "vlb$id-$1"; }
sub=$((id / 50 % 50 * 4))
host_addr() { addr $((sub + $1)) 1; }
# The balancer's address on host N's link: the one each host is told to take headers from.
balancer_on() { addr $((sub + $1)) 2; }

balancer_bed() {
  hosts=$1
  ip netns add "$lb_ns" && ip -n "$lb_ns" link set lo up || fail "ip netns add"
  for n in $(seq 0 $hosts); do
    local ns=$guest_ns
    [ $n = 0 ] || ns=$(host_ns $n)
    ip netns add "$ns" && ip -n "$ns" link set lo up || fail "ip netns add $ns"
    ip link add v0 netns "$ns" type veth peer name vb$n netns "$lb_ns" || fail "veth"
    ip -n "$ns" addr add "$(addr $((sub + n)) 1)/24" dev v0
    ip -n "$lb_ns" addr add "$(addr $((sub + n)) 2)/24" dev vb$n
    ip -n "$ns" link set v0 up
    ip -n "$lb_ns" link set vb$n up
    ip -n "$ns" route add default via "$(addr $((sub + n)) 2)"
  done
  guest_addr=$(addr $sub 1) lb_addr=$(addr $sub 2)
}

# The examples' servers become these hosts, the ones beyond them go; as many connections as the
# descriptors allow here.
balancer_config() {
  local edits=(-e "s/maxconn 100000/maxconn 9000/")
  for n in 1 2 3; do
    if [ $n -le $hosts ]; then
      edits+=(-e "s/192\.0\.2\.1$n:/$(host_addr $n):/")
    else
      edits+=(-e "/192\.0\.2\.1$n:/d")
    fi
  done
  sed "${edits[@]}" "$1" >"$scratch/haproxy.cfg"
  grep -q "send-proxy-v2" "$scratch/haproxy.cfg" || fail "the configuration sends no PROXY header"
  [ "$(grep -c '^ *server bot' "$scratch/haproxy.cfg")" = "$hosts" ] || fail "the configuration names other servers"
}

start_balancer() {
  ip netns exec "$lb_ns" haproxy -db -f "$scratch/haproxy.cfg" >>"$scratch/haproxy.log" 2>&1 &
  balancer=$!
  pids+=($balancer)
  sleep 2.5  # every host marked up by its health checks
  kill -0 $balancer 2>/dev/null || { tail -5 "$scratch/haproxy.log"; fail "haproxy did not start"; }
}
