#!/usr/bin/env bash
# The host shared out by source: its table filled with introduced, silent connections from one
# address, one /24 and one IPv6 /64, a guest from elsewhere is still answered within a second,
# with one worker and with four; a source that floods garbage is refused for a while by all
# four workers, another never. As root in a private network namespace (its addresses on loopback); skipped otherwise.
#   sources_check.sh VIHTOL_BOT SOURCE_FLOOD_PY
set -uo pipefail
bot=$1 flood=$2
source "$(dirname "$0")/source_bed.sh"

inner() {
  set -uo pipefail
  loopback_sources
  scratch=$(mktemp -d)
  port=21500
  start_host() {
    port=$((port + 1))
    prlimit --nofile=4096:4096 "$bot" --port $port --level easy --think 0 --no-announce "$@" >"$scratch/host.log" 2>&1 &
    host=$!
    for _ in $(seq 1 100); do python3 "$flood" knock $port 127.0.0.200 2>/dev/null | grep -q in2 && return 0; sleep 0.05; done
    return 1
  }
  stop_host() { kill $host 2>/dev/null; wait $host 2>/dev/null; }

  # fill NAME WORKERS GUEST SOURCES...
  fill() {
    local name=$1 workers=$2 guest=$3; shift 3
    start_host --workers $workers || { fail "$name: the host did not start"; return; }
    local count=$((workers * 4096 + 300))
    coproc FILL { python3 "$flood" fill $port $count "$@"; }
    local filled; read -r _ filled <&"${FILL[0]}"
    local took; took=$(python3 "$flood" guest $port $guest)
    local crowded; crowded=$(grep -c "Нет места для новых соединений" "$scratch/host.log")
    exec {FILL[1]}>&-
    wait $FILL_PID 2>/dev/null
    stop_host
    if [[ $took =~ ^[0-9.]+$ ]] && awk "BEGIN { exit !($took <= 1.0) }" && [ "$crowded" -ge 1 ]; then
      pass "$name, $workers worker(s): $filled of $count connections held, the guest from $guest answered in $took s"
    else
      fail "$name, $workers worker(s): the guest from $guest got «$took» ($filled connections held; crowded said $crowded times)"
    fi
  }
  slash24=$(for i in $(seq 0 219); do printf '127.0.1.%d ' $i; done)
  slash64=$(for i in $(seq 1 64); do printf '2001:db8:5:0:%x::%x ' $((i * 7)) $((i * 4099 & 0xffff)); done)
  for workers in 1 4; do
    fill "one address" $workers 127.0.0.9 127.0.0.2
    fill "220 addresses of one /24" $workers 127.0.0.9 $slash24
    fill "64 addresses of one IPv6 /64" $workers 127.0.0.9 $slash64
  done

  # The penalties: garbage from 127.0.0.2, never introduced, is cut off after a second; its
  # source is then refused for two by every worker of the host (eight knocks, landing on any),
  # while 127.0.0.3 is let in throughout.
  start_host --workers 4 --intro-timeout 1 --penalty 2 --penalty-max 8 || fail "penalties: the host did not start"
  cut=$(python3 "$flood" garbage $port 127.0.0.2 5)
  refused=$(for _ in 1 2 3 4 5 6 7 8; do python3 "$flood" knock $port 127.0.0.2; done | sort | uniq -c | xargs)
  other=$(python3 "$flood" knock $port 127.0.0.3)
  sleep 2.5
  again=$(python3 "$flood" knock $port 127.0.0.2)
  sleep 1
  stop_host
  if [ "$cut" = "closed closed closed closed closed" ] && [ "$refused" = "8 closed" ] && [ "$other" = in2 ] \
     && [ "$again" = in2 ] && grep -q "Отказано источнику, наказанному" "$scratch/host.log" \
     && grep -q "Источник 127.0.0.2/32 наказан" "$scratch/host.log"; then
    pass "penalties: the garbage's source refused, then let in after its time; another let in meanwhile"
  else
    fail "penalties: cut «$cut», refused «$refused», other «$other», again «$again»: $(grep -E 'наказан|Отказано' "$scratch/host.log" | head -3)"
  fi
  rm -rf "$scratch"
  echo "$passed passed, $failed failed"
  [ $failed = 0 ]
}
export -f inner
export bot flood
unshare -n bash -c inner
