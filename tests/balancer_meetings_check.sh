#!/usr/bin/env bash
# Meetings across two hosts behind haproxy, with the documented configuration: 200 wait through
# the balancer, spread over both hosts, and every one's friend, dialling the balancer with the
# code, is joined by the host that gave it; a match with the computer through the same balancer
# is answered without waiting out the inspection's delay. Then, as a control, the same without
# the configuration's stick rules: many friends land on the other host and are not met.
#   balancer_meetings_check.sh VIHTOL_BOT HAPROXY_CFG PEERS_SCRIPT
set -uo pipefail
bot=$1 config=$2 peers=$3
pairs=200
. "$(dirname "$0")/balancer_bed.sh"
balancer_bed 2
# The control's peers come from an address of their own: the wrong codes they bring are
# a guesser's to the hosts, and the source is shut out for a while.
control_addr=$(addr $sub 3)
ip -n "$guest_ns" addr add "$control_addr/24" dev v0

for n in 1 2; do
  ip netns exec "$(host_ns $n)" "$bot" --no-announce --think 0 --workers 2 --proxy-from "$(balancer_on $n)" \
    --metrics 127.0.0.1:9210 >"$scratch/host$n.log" 2>&1 &
  pids+=($!)
done
joined_on() {  # HOST: the meetings it has joined, all its workers together
  ip netns exec "$(host_ns $1)" python3 -c '
import urllib.request
text = urllib.request.urlopen("http://127.0.0.1:9210/metrics", timeout=5).read().decode()
print(sum(int(float(l.split()[-1])) for l in text.splitlines() if l.startswith("vihtol_meetings_joined_total{")))'
}
peer() { ip netns exec "$guest_ns" /usr/bin/python3 "$peers" "$lb_addr" "$@"; }

# A held answer must show: both inspections wait 5 s for what they do not get at once.
balancer_config "$config"
[ "$(grep -c 'inspect-delay' "$scratch/haproxy.cfg")" = 2 ] || fail "the configuration inspects no content both ways"
sed -i 's/inspect-delay .*/inspect-delay 5s/' "$scratch/haproxy.cfg"
for n in 1 2; do
  for _ in $(seq 1 100); do grep -q "Жду соперников" "$scratch/host$n.log" && break; sleep 0.1; done
done
start_balancer

peer $pairs "$guest_addr" >"$scratch/met.log" 2>&1 || { cat "$scratch/met.log"; fail "the peers"; }
one=$(joined_on 1) two=$(joined_on 2)
if grep -qx "codes $pairs" "$scratch/met.log" && grep -qx "joined $pairs" "$scratch/met.log" \
  && [ "$one" -gt 0 ] && [ "$two" -gt 0 ] && [ $((one + two)) = $pairs ]; then
  echo "PASS: all $pairs friends met the one who waited, $one on the first host and $two on the second"
else
  cat "$scratch/met.log"
  fail "joined $one and $two of $pairs"
fi
slowest=$(awk '$1 == "slowest" {print $NF}' "$scratch/met.log" | sort -g | tail -1)
awk -v s="$slowest" 'BEGIN {exit !(s < 1)}' && echo "PASS: every code and every join answered within $slowest s" \
  || { grep slowest "$scratch/met.log"; fail "an answer took $slowest s: held for the inspection's delay"; }

peer computer "$guest_addr" >"$scratch/computer.log" 2>&1 || { cat "$scratch/computer.log"; fail "the computer's match"; }
took=$(awk '$1 == "computer" {print $2}' "$scratch/computer.log")
awk -v s="$took" 'BEGIN {exit !(s < 1)}' && echo "PASS: the computer accepted in $took s and played" \
  || fail "the computer's acceptance took $took s"

# The control: the balancer without its stick rules.
kill "$balancer"
wait "$balancer" 2>/dev/null
sed -i '/^ *stick /d' "$scratch/haproxy.cfg"
start_balancer
peer $pairs "$control_addr" >"$scratch/control.log" 2>&1 || { cat "$scratch/control.log"; fail "the control's peers"; }
met=$(awk '$1 == "joined" {print $2}' "$scratch/control.log")
[ "$met" -lt $((pairs * 3 / 4)) ] && echo "PASS: without the stick rules only $met of $pairs friends met" \
  || fail "without the stick rules $met of $pairs friends met"
echo "4 passed, 0 failed"
