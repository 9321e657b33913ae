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

# case NAME OUTSIDE UPNP NATPMP FUNCTION: the router so, then the window's function at home.
case_() {
  local name=$1 outside=$2 upnp=$3 natpmp=$4 function=$5
  if [ "$outside" = none ]; then router_down; else router_up "$outside" "$upnp" "$natpmp"; fi
  if ip netns exec $home "$tst" "$function" >"$scratch/$function.log" 2>&1; then pass "$name"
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
