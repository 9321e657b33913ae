#!/usr/bin/env bash
# Three hosts of the computer behind haproxy, each in a network namespace of its own, the
# balancer in another and the guests in a fifth, with the documented configuration. 1 000
# matches play; one host is killed: only its matches break, the guests' next dials are all
# answered by the others, and each survivor's report names the guests' real address.
#   balancer_check.sh VIHTOL_BOT HAPROXY_CFG GUESTS_SCRIPT
set -uo pipefail
bot=$1 config=$2 guests=$3
matches=1000
if [ "$(id -u)" != 0 ]; then echo "SKIP: network namespaces need root"; exit 77; fi
command -v haproxy >/dev/null || { echo "FAIL: haproxy is not installed (make test installs it)"; exit 1; }
id=$$
guest_ns=vlb$id-g lb_ns=vlb$id-lb
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  for ns in "$guest_ns" "$lb_ns" vlb$id-1 vlb$id-2 vlb$id-3; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Each namespace joined to the balancer's by a veth pair: the guests on the first subnet,
# host N on the Nth after it.
ip netns add "$lb_ns" && ip -n "$lb_ns" link set lo up || fail "ip netns add"
addr() { echo "10.$((200 + id % 50)).$(( $1 )).$2"; }  # SUBNET HOST
sub=$((id / 50 % 50 * 4))
for n in 0 1 2 3; do
  ns=$guest_ns; [ $n = 0 ] || ns=vlb$id-$n
  ip netns add "$ns" && ip -n "$ns" link set lo up || fail "ip netns add $ns"
  ip link add v0 netns "$ns" type veth peer name vb$n netns "$lb_ns" || fail "veth"
  ip -n "$ns" addr add "$(addr $((sub + n)) 1)/24" dev v0
  ip -n "$lb_ns" addr add "$(addr $((sub + n)) 2)/24" dev vb$n
  ip -n "$ns" link set v0 up
  ip -n "$lb_ns" link set vb$n up
  [ $n = 0 ] || ip -n "$ns" route add default via "$(addr $((sub + n)) 2)"
done
ip -n "$guest_ns" route add default via "$(addr $sub 2)"
guest_addr=$(addr $sub 1) lb_addr=$(addr $sub 2)

ulimit -n 20000
for n in 1 2 3; do
  ip netns exec vlb$id-$n "$bot" --no-announce --think 0 --workers 2 --proxy-from "$(addr $((sub + n)) 2)" --greet host$n \
    >"$scratch/host$n.log" 2>&1 &
  pids+=($!)
  eval "host$n=$!"
done
# The documented configuration, with these hosts' addresses in place of the examples, and as
# many connections as the descriptors allowed here.
sed -e "s/maxconn 100000/maxconn 9000/" -e "s/192\.0\.2\.11/$(addr $((sub + 1)) 1)/; s/192\.0\.2\.12/$(addr $((sub + 2)) 1)/; s/192\.0\.2\.13/$(addr $((sub + 3)) 1)/" \
  "$config" >"$scratch/haproxy.cfg"
grep -q "send-proxy-v2" "$scratch/haproxy.cfg" || fail "the configuration sends no PROXY header"
ip netns exec "$lb_ns" haproxy -db -f "$scratch/haproxy.cfg" >"$scratch/haproxy.log" 2>&1 &
pids+=($!)
for n in 1 2 3; do
  for _ in $(seq 1 100); do grep -q "Жду соперников" "$scratch/host$n.log" && break; sleep 0.1; done
done
sleep 2.5  # every host marked up by its health checks
victims=$(pgrep -d, -P "$host2")  # the workers, killed before their supervisor
victims=$victims,$host2
ip netns exec "$guest_ns" /usr/bin/python3 "$guests" "$lb_addr" $matches "$victims" >"$scratch/guests.log" 2>&1
status=$?
grep -v '^broken\|^on ' "$scratch/guests.log" | head -5
[ $status = 0 ] || { tail -5 "$scratch/haproxy.log"; fail "the guests"; }

# Only the killed host's matches broke: the broken guests are the ones it had played, as its
# greeting told them (its report may hold lines back: its budget is the whole host's).
grep '^broken ' "$scratch/guests.log" | awk '{print $2}' | sort >"$scratch/broken"
awk '$1 == "on" && $3 == "host2" {print $2}' "$scratch/guests.log" | sort -u >"$scratch/on-host2"
diff -q "$scratch/broken" "$scratch/on-host2" >/dev/null \
  && echo "PASS: the $(wc -l <"$scratch/broken") broken matches are exactly the killed host's" \
  || fail "broken $(wc -l <"$scratch/broken"), on the killed host $(wc -l <"$scratch/on-host2")"
for n in 1 3; do
  played=$(grep -c 'Играем с' "$scratch/host$n.log")
  real=$(grep -c "^[0-9:]* $guest_addr:[0-9]* Играем с" "$scratch/host$n.log")
  [ "$played" -gt 0 ] && [ "$played" = "$real" ] && ! grep -q " $(addr $((sub + n)) 2):" "$scratch/host$n.log" \
    && echo "PASS: host $n played $played matches, each named by the guest's own address" \
    || fail "host $n: $real of $played matches named by the guest's address"
done
echo "1 passed, 0 failed"
