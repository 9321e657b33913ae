#!/usr/bin/env bash
# Friends behind carrier-grade NATs meet through the public host: three homes, each behind its
# home router and its carrier (nftables masquerading twice: 192.168.x into 100.64.0.0/10, that
# onto the "internet" 198.51.100.0/24), no router daemon anywhere, and the public host in a
# namespace of its own started as systemd starts it, four workers on one handed socket. Real
# windows at home (functions of tst_carrier, one process a home, under Xvfb), raw players
# (carrier_peers.py) beside them. Carrier C drops a flow silent for 40 s. As root; skipped
# otherwise.   carrier_check.sh TST_CARRIER VIHTOL_BOT PEERS
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tst=$1 bot=$2 peers=$3
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then echo "SKIP: needs root for network namespaces"; exit 77; fi
for tool in nft ip python3 systemd-socket-activate Xvfb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done
scratch=$(mktemp -d)
export VIHTOL_CARRIER_DIR=$scratch/shared
mkdir -p "$VIHTOL_CARRIER_DIR"
p=vc$$
pub=${p}pub
host=
cleanup() {
  [ -n "$host" ] && kill "$host" 2>/dev/null
  for job in $(jobs -p); do kill "$job" 2>/dev/null; done
  wait 2>/dev/null
  for n in $pub ${p}carA ${p}carB ${p}carC ${p}rtA ${p}rtB ${p}rtC ${p}homeA ${p}homeB ${p}homeC; do
    ip netns del $n 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
passed=0 failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# The internet: a bridge in the public host's namespace, every carrier's outside on it.
ip netns add $pub && ip -n $pub link set lo up || { echo "FAIL: the namespaces could not be made"; exit 1; }
ip -n $pub link add br0 type bridge
ip -n $pub addr add 198.51.100.10/24 dev br0
ip -n $pub link set br0 up
# carrier LETTER N: carrier LETTER at 198.51.100.2N outside, 100.64.N.1 inside; its one home
# router at 100.64.N.2, the home 192.168.N.0/24 behind it.
carrier() {
  local car=${p}car$1 rt=${p}rt$1 home=${p}home$1 n=$2
  for ns in $car $rt $home; do ip netns add $ns && ip -n $ns link set lo up || return 1; done
  ip link add wan netns $car type veth peer name to$1 netns $pub
  ip -n $pub link set to$1 master br0 up
  ip link add lan netns $car type veth peer name wan netns $rt
  ip link add lan netns $rt type veth peer name h0 netns $home
  ip -n $car addr add 198.51.100.2$n/24 dev wan
  ip -n $car addr add 100.64.$n.1/24 dev lan
  ip -n $rt addr add 100.64.$n.2/24 dev wan
  ip -n $rt addr add 192.168.$n.1/24 dev lan
  ip -n $home addr add 192.168.$n.2/24 dev h0
  for l in "$car wan" "$car lan" "$rt wan" "$rt lan" "$home h0"; do set -- $l; ip -n $1 link set $2 up; done
  ip -n $rt route add default via 100.64.$n.1
  ip -n $home route add default via 192.168.$n.1
  for ns in $car $rt; do
    ip netns exec $ns sysctl -qw net.ipv4.ip_forward=1
    ip netns exec $ns nft -f - <<'NFT' || return 1
table ip nat {
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    oifname "wan" masquerade
  }
}
NFT
  done
}
carrier A 1 && carrier B 2 && carrier C 3 || { echo "FAIL: the namespaces could not be made"; exit 1; }
# Carrier C forgets an established flow silent for 40 s, and picks nothing up again: a packet of
# a forgotten flow is invalid, and dropped.
ip netns exec ${p}carC nft -f - <<'NFT'
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy accept;
    ct state invalid drop
  }
  chain input {
    type filter hook input priority 0; policy accept;
    ct state invalid drop
  }
}
NFT
ip netns exec ${p}carC sysctl -qw net.netfilter.nf_conntrack_tcp_timeout_established=40 \
  net.netfilter.nf_conntrack_tcp_loose=0 || { echo "FAIL: carrier C's conntrack could not be set"; exit 1; }
# The other namespaces keep the kernel's own timeout: only carrier C is short.
[ "$(ip netns exec ${p}carA sysctl -n net.netfilter.nf_conntrack_tcp_timeout_established)" -gt 3600 ] \
  || { echo "FAIL: the short timeout reached another namespace"; exit 1; }

# The public host as systemd starts it: the socket opened by the service manager and handed in.
start_host() {
  ip netns exec $pub systemd-socket-activate -l 2100 "$bot" --workers 4 --no-announce --think 0 \
    --metrics 127.0.0.1:9210 >>"$scratch/host.log" 2>&1 &
  host=$!
  for _ in $(seq 1 100); do grep -q "Listening on" "$scratch/host.log" && break; sleep 0.1; done
  # Like systemd's, it starts the service at the first connection: a dial that says nothing.
  ip netns exec $pub python3 -c 'import socket; socket.create_connection(("127.0.0.1", 2100), timeout=5).close()'
  for _ in $(seq 1 100); do grep -q "Жду соперников" "$scratch/host.log" && return 0; sleep 0.1; done
  return 1
}
# As systemctl restart does: SIGTERM, the end awaited, a new process.
restart_host() {
  kill -TERM "$host"
  wait "$host" 2>/dev/null
  : >"$scratch/host.log"
  start_host
}
start_host || { echo "FAIL: the public host did not start: $(cat "$scratch/host.log")"; exit 1; }
# The connections waiting for a friend, every worker's; with "each", a worker's a line.
waiting_count() {
  ip netns exec $pub python3 -c '
import sys, urllib.request
page = urllib.request.urlopen("http://127.0.0.1:9210/metrics", timeout=5).read().decode()
counts = [int(l.split()[-1]) for l in page.splitlines()
          if l.startswith("vihtol_connections{") and "phase=\"meeting\"" in l]
print(*counts, sep="\n") if sys.argv[1:] else print(sum(counts))' "$@"
}

# An X server in each home, reached there by its abstract socket, which is the namespace's own:
# a client in another namespace than its server's has only the socket in /tmp/.X11-unix, which
# an X server of another test, started in a namespace of its own, may take over and remove.
for h in A B C; do
  exec 3>"$scratch/display-$h"
  ip netns exec ${p}home$h Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp &
  exec 3>&-
  for _ in $(seq 1 100); do [ -s "$scratch/display-$h" ] && break; sleep 0.1; done
  [ -s "$scratch/display-$h" ] || { echo "FAIL: no X server in home $h"; exit 1; }
done
export QT_QPA_PLATFORM=xcb
# window HOME FUNCTION: the function of tst_carrier in that home, its output in the scratch folder.
window() {
  timeout 300 ip netns exec ${p}home$1 env DISPLAY=:$(cat "$scratch/display-$1") XDG_CONFIG_HOME="$scratch/config-$2" \
    "$tst" "$2" >"$scratch/$2.log" 2>&1
}
# ran NAME STATUS FUNCTION...: passed where the status is 0, else the functions' failures shown.
ran() {
  local name=$1 status=$2
  shift 2
  if [ "$status" = 0 ]; then pass "$name"; return; fi
  fail "$name"
  for f in "$@"; do grep -E "FAIL|Loc:|QWARN|Actual|Expected" "$scratch/$f.log" | head -20; done
  echo "the public host said:"; tail -20 "$scratch/host.log"
}
# Waits for a file the windows share; its content.
shared() {
  for _ in $(seq 1 300); do [ -s "$VIHTOL_CARRIER_DIR/$1" ] && { cat "$VIHTOL_CARRIER_DIR/$1"; return 0; }; sleep 0.1; done
  return 1
}
peer() { timeout 120 ip netns exec ${p}home$1 python3 "$peers" "${@:2}"; }

# The idle NAT, beside the rest: a window waiting behind carrier C, its friend coming after more
# than two of the carrier's timeouts. The control, proof that the carrier does drop a silent
# flow: a plain connection through it on which neither end says anything, TCP keep-alive
# included, for as long (the public host's own connections probe when quiet, so the control
# cannot be one of them).
idle_case() {
  ip netns exec $pub python3 "$peers" silent-listen 2199 "$VIHTOL_CARRIER_DIR/control-met" &
  local listener=$!
  peer C silent-wait 2199 "$VIHTOL_CARRIER_DIR/control-met" >"$scratch/control.log" 2>&1 &
  local control=$!
  window C keptOverIdleNat &
  local kept=$!
  local code
  code=$(shared idle-code) || { echo "no code given"; return 1; }
  sleep 95  # the silence itself: over two of carrier C's timeouts, three of the window's keep-alives
  peer B friend "$code" >"$scratch/friend.log" 2>&1
  local friend=$?
  touch "$VIHTOL_CARRIER_DIR/control-met"
  wait $kept
  local window=$?
  wait $control $listener
  echo "window $window, its friend $friend ($(cat "$scratch/friend.log")), the silent control: $(cat "$scratch/control.log")"
  [ $window = 0 ] && [ $friend = 0 ] && [ "$(cat "$scratch/control.log")" = dead ]
}
idle_case >"$scratch/idle.log" 2>&1 &
idle=$!

# A whole match through a code, home A waiting, home B its friend.
window A waitsThroughCode &
a=$!
window B joinsByCode
b=$?
wait $a
ran "a whole match through a code between two carriers: both logs a direct match's, the friend's outside address" \
  $(( $? | b )) waitsThroughCode joinsByCode

# The waiting window killed: its waiting ends with it, and its code.
window A waitsToBeKilled 2>/dev/null &
killed=$!
if code=$(shared killed-code) && pid=$(shared killed-pid); then
  before=$(waiting_count)
  kill -KILL "$pid"
  wait $killed 2>/dev/null
  for _ in $(seq 1 100); do [ "$(waiting_count)" = $((before - 1)) ] && break; sleep 0.1; done
  after=$(waiting_count)
  answer=$(peer B meet-one "$code")
  [ "$after" = $((before - 1)) ] && [ "$answer" = nomunknown ] \
    && pass "the waiting window killed: the host's waiting count down by one ($before, then $after), its code unknown" \
    || fail "the waiting window killed: waiting $before, then $after; its code answered «$answer»"
else fail "the window to be killed gave no code: $(tail -5 "$scratch/waitsToBeKilled.log")"; kill $killed; fi

# 200 waiting from one carrier address, each met by its own friend from another.
peer A wait 200 "$VIHTOL_CARRIER_DIR/many-codes" 198.51.100.22 >"$scratch/many.log" 2>&1 &
many=$!
shared many-codes >/dev/null
# Under one handed socket whichever worker wakes takes a connection: the waiting ones are spread,
# and most friends land on another worker than their code's.
holding=$(waiting_count each | awk '$1 >= 10' | wc -l)
if [ "$holding" -ge 2 ] && peer B meet "$VIHTOL_CARRIER_DIR/many-codes" >"$scratch/many-friends.log" 2>&1 \
  && wait $many; then
  pass "200 waiting from one carrier address, on $holding workers, each met by its own friend, bytes both ways"
else fail "200 waiting, on $holding workers ($(waiting_count each | tr '\n' ' ')): $(tail -3 "$scratch/many.log") / $(tail -3 "$scratch/many-friends.log")"; kill $many 2>/dev/null; fi

if wait $idle; then pass "the waiting window kept over a NAT that forgets silent flows, a silent flow beside it lost: $(tail -1 "$scratch/idle.log")"
else fail "the idle NAT: $(cat "$scratch/idle.log")"; grep -E "FAIL|Loc:" "$scratch/keptOverIdleNat.log" | head; fi

# The public host restarted while one waits, and again while a match plays.
window A waitsThroughRestart &
a=$!
window B joinsThroughRestart &
b=$!
if shared restart-code >/dev/null; then
  restart_host && echo yes >"$VIHTOL_CARRIER_DIR/host-again"
  shared playing >/dev/null && restart_host
fi
wait $a
sa=$?
wait $b
ran "the public host restarted while one waits and while a match plays: each window told, each listens again" \
  $(( sa | $? )) waitsThroughRestart joinsThroughRestart

echo "$passed passed, $failed failed"
[ $failed = 0 ]
