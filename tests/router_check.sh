#!/usr/bin/env bash
# The window behind a real home router: Debian's miniupnpd in a namespace between a home
# namespace (the window) and an internet namespace (the guest), each case a configuration of
# the router and a function of tst_router, or the real programs: the window killed, the
# computer as a host, the menu's action. As root; skipped otherwise.   router_check.sh TST_ROUTER VIHTOL VIHTOL_BOT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tst=$1 program=$2 bot=$3
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then echo "SKIP: needs root for network namespaces"; exit 77; fi
for tool in miniupnpd nft ip python3 dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done
scratch=$(mktemp -d)
. "$here/router_bed.sh"
bed_up "vr$$" || { echo "FAIL: the namespaces could not be made"; exit 1; }
trap 'bed_down; rm -rf "$scratch"' EXIT
export VIHTOL_INTERNET_NS=$inet QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$scratch/config
passed=0 failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# case NAME OUTSIDE UPNP NATPMP FUNCTION [RULE]: the router so, then the window's function at
# home (told the daemon's process, which it may pause).
case_() {
  local name=$1 outside=$2 upnp=$3 natpmp=$4 function=$5 rule=${6:-}
  if [ "$outside" = none ]; then router_down; else router_up "$outside" "$upnp" "$natpmp" "$rule"; fi
  if ip netns exec $home env VIHTOL_ROUTER_PID=${daemon:-0} "$tst" "$function" >"$scratch/$function.log" 2>&1; then pass "$name"
  else fail "$name"; grep -E "FAIL|Loc:|QWARN" "$scratch/$function.log" | head -20; fi
}

case_ "both protocols: the address, IPv6, a match from the internet, closed with the window" \
  11.10.20.1 yes yes opensPlaysAndCloses
case_ "UPnP alone" 11.10.20.1 yes no upnpAlone
case_ "NAT-PMP alone" 11.10.20.1 no yes natPmpAlone
case_ "no leave: nothing asked" 11.10.20.1 yes yes noLeaveAsksNothing
[ "$(asked)" = "0 0 " ] && pass "no leave: no packet to UDP 1900 or 5351" || fail "no leave: the router was asked: $(asked)"
case_ "a second copy without the port: nothing asked" 11.10.20.1 yes yes secondCopyAsksNothing
[ "$(asked)" = "0 0 " ] && pass "a second copy: no packet to UDP 1900 or 5351" || fail "a second copy: the router was asked: $(asked)"
case_ "a leave for another router: this one not asked" 11.10.20.1 yes yes otherNetworkAsksNothing
[ "$(asked)" = "0 0 " ] && pass "another network: no packet to UDP 1900 or 5351" || fail "another network: the router was asked: $(asked)"
case_ "carrier-grade NAT: said, nothing opened" 100.64.0.1 yes yes carrierGradeNat
case_ "no router at all" none yes yes noRouter
case_ "no leave withdrawn: nothing said" 11.10.20.1 yes yes withdrawingNoLeave
[ "$(asked)" = "0 0 " ] && pass "no leave withdrawn: no packet to UDP 1900 or 5351" || fail "no leave withdrawn: the router was asked: $(asked)"
case_ "a leave given during a match: asked once the window listens again" 11.10.20.1 yes yes leaveDuringMatch
case_ "another program takes 2100 during a match: the mapping removed, said once" 11.10.20.1 yes yes portTakenDuringMatch
case_ "withdrawn, given again and closed against a router that stopped answering: the window never held" \
  11.10.20.1 yes yes withdrawNeverHolds

# NAT-PMP offers 2101 for 2100: where the router's rules forbid 2100, where a program of the
# router's own listens on it, where another address of the home mapped it first.
case_ "NAT-PMP offers another port, 2100 forbidden" 11.10.20.1 no yes otherPortOffered \
  "deny 2100 192.168.77.0/24 0-65535"
router_up 11.10.20.1 no yes
ip netns exec $router python3 -c 'import socket, time
s = socket.socket(); s.bind(("0.0.0.0", 2100)); s.listen(); time.sleep(60)' &
squatter=$!
sleep 0.3
if ip netns exec $home env VIHTOL_ROUTER_PID=$daemon "$tst" otherPortOffered >"$scratch/squatter.log" 2>&1; then pass "NAT-PMP offers another port, 2100 the router's own"
else fail "NAT-PMP offers another port, 2100 the router's own"; grep -E "FAIL|Loc:" "$scratch/squatter.log" | head; fi
kill $squatter; wait $squatter 2>/dev/null
router_up 11.10.20.1 no yes
ip -n $home addr add 192.168.77.3/24 dev h0
ip netns exec $home python3 -c 'import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("192.168.77.3", 0)); s.settimeout(2)
s.sendto(struct.pack("!BBHHHI", 0, 2, 0, 2100, 2100, 600), ("192.168.77.1", 5351))
v, op, result, epoch, inner, outer, life = struct.unpack("!BBHIHHI", s.recv(16))
assert result == 0 and outer == 2100, (result, outer)' && neighbour=ok || neighbour="the neighbour's mapping failed"
if [ "$neighbour" = ok ] && ip netns exec $home env VIHTOL_ROUTER_PID=$daemon "$tst" otherPortOffered >"$scratch/neighbour.log" 2>&1; then
  pass "NAT-PMP offers another port, 2100 mapped by another address of the home"
else fail "NAT-PMP offers another port, 2100 another address's: $neighbour"; grep -E "FAIL|Loc:" "$scratch/neighbour.log" | head; fi
ip -n $home addr del 192.168.77.3/24 dev h0

# The real program, given no leave: --no-internet writes nothing, with no window and with one.
mkdir -p "$XDG_CONFIG_HOME/vihtol"
printf '[Main]\nNick=Vasya\nIP=192.0.2.7\n' >"$scratch/two.ini"
cp "$scratch/two.ini" "$XDG_CONFIG_HOME/vihtol/vihtol.ini"
ip netns exec $home env -u DBUS_SESSION_BUS_ADDRESS "$program" --no-internet
if cmp -s "$scratch/two.ini" "$XDG_CONFIG_HOME/vihtol/vihtol.ini"; then pass "--no-internet with no leave and no window: the settings file unchanged"
else fail "--no-internet with no leave and no window: $(cat "$XDG_CONFIG_HOME/vihtol/vihtol.ini")"; fi
if ip netns exec $home dbus-run-session -- bash -c "
  '$program' >>'$scratch/program.log' 2>&1 & game=\$!
  for _ in \$(seq 1 50); do busctl --user list 2>/dev/null | grep -q org.example.Vihtol && break; sleep 0.1; done
  '$program' --no-internet || exit 1
  cmp -s '$scratch/two.ini' '$XDG_CONFIG_HOME/vihtol/vihtol.ini' || { echo 'written while the window runs'; kill \$game; exit 1; }
  kill \$game; wait \$game
  grep -q Internet '$XDG_CONFIG_HOME/vihtol/vihtol.ini' && { echo 'written at shut-down'; exit 1; }
  exit 0
" >"$scratch/noleave.log" 2>&1; then pass "--no-internet with no leave told to a running window: nothing written"
else fail "--no-internet with no leave and a window: $(tail -3 "$scratch/noleave.log")"; fi

# The real program, with a lease of 4 s: killed with SIGKILL, its mapping ends with the lease;
# ended with SIGTERM, at once.
real_program() {
  mkdir -p "$XDG_CONFIG_HOME/vihtol"
  printf '[Internet]\nRouter=*\nLease=4\n' >"$XDG_CONFIG_HOME/vihtol/vihtol.ini"
  ip netns exec $home "$program" >>"$scratch/program.log" 2>&1 &
  game=$!
  for _ in $(seq 1 100); do forwarded && return 0; sleep 0.1; done
  return 1
}
router_up 11.10.20.1 yes yes
if real_program; then
  kill -KILL $game; wait $game 2>/dev/null
  sleep 1
  forwarded && still=1 || still=0
  for i in $(seq 1 80); do forwarded || break; sleep 0.1; done
  if [ $still = 1 ] && ! forwarded; then pass "SIGKILL: the mapping outlived the window and ended with its lease (after $((i / 10)).$((i % 10)) s more)"
  else fail "SIGKILL: the mapping $([ $still = 1 ] && echo 'did not end with its lease' || echo 'went at once')"; fi
else fail "SIGKILL: the program's mapping never appeared ($(tail -3 "$scratch/program.log"))"; kill $game; fi
router_up 11.10.20.1 yes yes
if real_program; then
  sleep 3  # a renewal or two, at half the lease
  kill -TERM $game
  for i in $(seq 1 20); do forwarded || break; sleep 0.1; done
  wait $game 2>/dev/null
  ! forwarded && pass "SIGTERM: the mapping removed as the window closed (renewed until then)" || fail "SIGTERM: the mapping stayed"
else fail "SIGTERM: the program's mapping never appeared"; kill $game; fi

# The computer as a host at home, with two workers: the router asked once for the host.
router_up 11.10.20.1 yes yes
ip netns exec $home "$bot" --open-router --workers 2 --no-announce --think 0 >"$scratch/bot.log" 2>&1 &
host=$!
for _ in $(seq 1 100); do forwarded && break; sleep 0.1; done
answer=$(ip netns exec $inet python3 "$here/router_guest.py" hello 11.10.20.1)
sleep 0.5
told=$(grep -c 'Адрес для друга: 11.10.20.1' "$scratch/bot.log")
kill -TERM $host
for i in $(seq 1 30); do forwarded || break; sleep 0.1; done
wait $host 2>/dev/null
if [ "$answer" = in2 ] && [ "$told" = 1 ] && ! forwarded; then
  pass "the computer as host with --open-router: a guest from the internet let in, the address said once, the port closed as it stopped"
else fail "the computer with --open-router: answer «$answer», address said $told times, $(forwarded && echo 'still forwarded' || echo 'closed'): $(tail -5 "$scratch/bot.log")"; fi

# The menu's action: told to the running window over its session bus, and undone.
router_up 11.10.20.1 yes yes
rm -rf "$XDG_CONFIG_HOME/vihtol"
if ip netns exec $home dbus-run-session -- bash -c "
  '$program' >>'$scratch/program.log' 2>&1 & game=\$!
  for _ in \$(seq 1 50); do busctl --user list 2>/dev/null | grep -q org.example.Vihtol && break; sleep 0.1; done
  . '$here/router_bed.sh'; router=$router
  sleep 0.5
  forwarded && { echo 'asked before the leave'; kill \$game; exit 1; }
  '$program' --internet || exit 1
  for _ in \$(seq 1 60); do forwarded && break; sleep 0.1; done
  forwarded || { echo 'not asked after --internet'; kill \$game; exit 1; }
  '$program' --no-internet || exit 1
  for _ in \$(seq 1 30); do forwarded || break; sleep 0.1; done
  forwarded && { echo 'still open after --no-internet'; kill \$game; exit 1; }
  grep -q '^Router=$' '$XDG_CONFIG_HOME/vihtol/vihtol.ini' || { echo 'the leave was kept'; kill \$game; exit 1; }
  kill \$game; wait \$game
" >"$scratch/menu.log" 2>&1; then pass "the menu's action: the running window asks, and stops asking"
else fail "the menu's action: $(tail -3 "$scratch/menu.log")"; fi

echo "$passed passed, $failed failed"
[ $failed = 0 ]
