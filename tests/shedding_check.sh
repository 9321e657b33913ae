#!/usr/bin/env bash
# The host out of descriptors gives room from the source holding the most, and within it sheds the
# connections that never introduced themselves before any match: honest players at a human pace
# share their source with 300 idlers (one address, one IPv6 /64, a carrier's one address), and
# every one of them plays on, every move answered, while idlers are closed. As root in a private
# network namespace (its addresses on loopback); skipped otherwise.
#   shedding_check.sh VIHTOL_BOT SOURCE_FLOOD_PY SHEDDING_CROWD_PY
set -uo pipefail
bot=$1 flood=$2 crowd=$3
source "$(dirname "$0")/source_bed.sh"

inner() {
  set -uo pipefail
  loopback_sources
  scratch=$(mktemp -d)
  port=21700

  # crowd NAME PLAYER_SOURCES IDLER_SOURCES: one worker with 256 descriptors, the players
  # answered, then 300 idlers, then five seconds more of play.
  crowd() {
    local name=$1 players=$2 idlers=$3
    port=$((port + 1))
    prlimit --nofile=256:256 "$bot" --port $port --level easy --think 0 --no-announce --workers 1 \
      >"$scratch/host.log" 2>&1 &
    local host=$! started=
    for _ in $(seq 1 100); do
      python3 "$flood" knock $port 127.0.0.200 2>/dev/null | grep -q in2 && { started=1; break; }
      sleep 0.05
    done
    [ -n "$started" ] || { fail "$name: the host did not start"; kill $host; wait $host 2>/dev/null; return; }
    coproc CROWD { python3 "$crowd" $port 5 300 "$players" "$idlers" 2>&1; }
    local result; read -r -t 60 result <&"${CROWD[0]}"
    # Read while every match still stands: a match's end is its statistics, naming its player.
    local ended; ended=$(grep -cE "Компьютер с Честный[0-9]+$" "$scratch/host.log")
    local why=
    for _ in $(seq 1 40); do
      why=$(grep -o "Нет места для новых соединений: .*" "$scratch/host.log" | head -1)
      [[ $why == *"закрыто соединение, не представившееся"* ]] && break
      sleep 0.05
    done
    exec {CROWD[1]}>&-
    wait $CROWD_PID 2>/dev/null
    kill $host
    wait $host 2>/dev/null
    local count; count=$(tr ',' '\n' <<<"$players" | wc -l)
    if [[ $result =~ ^kept\ $count\ of\ $count,.*shed\ [1-9] ]] && [ "$ended" = 0 ] \
       && [[ $why == *"закрыто соединение, не представившееся"* ]]; then
      pass "$name: $result"
    else
      fail "$name: «$result», $ended matches ended, room made by «$why»"
    fi
  }

  local_ten=$(for i in $(seq 1 10); do printf '2001:db8:5::a:%x,' $i; done)
  idle64=$(for i in $(seq 1 64); do printf '2001:db8:5:0:%x::%x,' $((i * 7)) $((i * 4099 & 0xffff)); done)
  carrier=$(for i in $(seq 1 20); do printf '127.0.0.5,'; done)
  #     name                                        players           idlers
  crowd "one address, one match"                    127.0.0.1         127.0.0.1
  crowd "one IPv6 /64, ten matches"                 "${local_ten%,}"  "${idle64%,}"
  crowd "a carrier's one address, twenty matches"   "${carrier%,}"    127.0.0.5
  rm -rf "$scratch"
  echo "$passed passed, $failed failed"
  [ $failed = 0 ]
}
export -f inner
export bot flood crowd
unshare -n bash -c inner
