#!/usr/bin/env bash
# Three hosts of the computer behind haproxy, each in a network namespace of its own, the
# balancer in another and the guests in a fifth, with the documented configuration. 1 000
# matches play; one host is killed: only its matches break, the guests' next dials are all
# answered by the others, and each survivor's report names the guests' real address.
#   balancer_check.sh VIHTOL_BOT HAPROXY_CFG GUESTS_SCRIPT
set -uo pipefail
bot=$1 config=$2 guests=$3
matches=1000
. "$(dirname "$0")/balancer_bed.sh"
balancer_bed 3

ulimit -n 20000
for n in 1 2 3; do
  ip netns exec "$(host_ns $n)" "$bot" --no-announce --think 0 --workers 2 --proxy-from "$(balancer_on $n)" --greet host$n \
    >"$scratch/host$n.log" 2>&1 &
  pids+=($!)
  eval "host$n=$!"
done
balancer_config "$config"
for n in 1 2 3; do
  for _ in $(seq 1 100); do grep -q "Жду соперников" "$scratch/host$n.log" && break; sleep 0.1; done
done
start_balancer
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
  [ "$played" -gt 0 ] && [ "$played" = "$real" ] && ! grep -q " $(balancer_on $n):" "$scratch/host$n.log" \
    && echo "PASS: host $n played $played matches, each named by the guest's own address" \
    || fail "host $n: $real of $played matches named by the guest's address"
done
echo "1 passed, 0 failed"
