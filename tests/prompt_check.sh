#!/usr/bin/env bash
# The accept prompt opens at once when nobody else holds the keyboard: after a match's end,
# after our own error box, with no window manager at all and under one (openbox). The real
# program on its own X server, raw guests on its port, clicks and keys from xdotool. As root in
# a private network namespace, where port 2100 is free.   prompt_check.sh PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
for tool in Xvfb openbox xprop xdotool xmessage dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done

inner() {
  set -uo pipefail
  ip link set lo up 2>/dev/null
  . "$here/x_server.sh"
  start_x_server "$scratch" 800x600x24
  rc=0
  # Every window of ours is titled «Вихтоль»: the main window and, while one is up, a box.
  boxes() { xdotool search --onlyvisible --name '^Вихтоль$' 2>/dev/null | wc -l; }
  # A guest knocks and waits for the answer, which it writes to $scratch/answer.N.
  knock() {
    rm -f "$scratch/answer.$1"
    /usr/bin/python3 -c "
import socket, sys
s = socket.create_connection(('127.0.0.1', 2100)); s.sendall(b'inf\xc3\xee\xf1\xf2\xfc' + sys.argv[1].encode() + b'\0')
s.settimeout(15); got = b''
try:
    while b'in2' not in got and b'noc' not in got:
        chunk = s.recv(100)
        if not chunk: break
        got += chunk
except socket.timeout: pass
open('$scratch/answer.' + sys.argv[1], 'wb').write(got)
if b'in2' in got: s.sendall(b'cls\0')
try:
    while s.recv(100): pass
except OSError: pass" "$1" &
    guest=$!
  }
  # Waits up to $2 seconds for a box on top of the main window; says how long it took.
  box_opens() {
    local start=$(date +%s%N)
    for _ in $(seq 1 $(($2 * 20))); do
      if [ "$(boxes)" -ge 2 ]; then echo "PASS: $1: the box opened in $((($(date +%s%N) - start) / 1000000)) ms"; return 0; fi
      sleep 0.05
    done
    echo "FAIL: $1: no prompt within $2 s"
    return 1
  }
  # Return answers «Да»; the guest is let in.
  answer_yes() {
    xdotool key Return
    wait $guest
    [ "$(tr -d '\0' <"$scratch/answer.$1" 2>/dev/null | head -c 3)" = in2 ] \
      && echo "PASS: $1: Return answered «Да»" || { echo "FAIL: $1: the guest got «$(cat "$scratch/answer.$1" 2>/dev/null)»"; rc=1; }
    for _ in $(seq 1 60); do [ "$(boxes)" -le 1 ] && break; sleep 0.05; done
    sleep 0.5  # the match's end has run
  }
  XDG_CONFIG_HOME=$scratch QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
  game=$!
  ours=$(xdotool search --sync --onlyvisible --name '^Вихтоль$' | head -1)
  sleep 1
  click() { xdotool mousemove --window "$ours" "$1" "$2" click 1; }
  nick=(132 177)     # «Ник:»
  connect=(192 200)  # «Соединить»

  # Without a window manager: a match's end, then our own error box.
  click "${nick[@]}"
  sleep 0.3
  knock 1
  box_opens "no window manager, first knock" 3 && answer_yes 1 || rc=1
  knock 2
  box_opens "no window manager, the knock after a match" 3 && answer_yes 2 || rc=1
  click "${connect[@]}"  # nobody listens on port 2100 now: the window closed its own listener
  box_opens "no window manager, the error box of «Соединить»" 3 && { xdotool key Return; sleep 1; } || rc=1
  knock 3
  box_opens "no window manager, the knock after the error box" 3 && answer_yes 3 || rc=1

  # Under openbox: our box closes, the next knock opens at once; another application active, it waits.
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep >/dev/null window && break; sleep 0.1; done
  sleep 1
  xdotool windowactivate "$ours" 2>/dev/null
  sleep 0.5
  click "${connect[@]}"
  box_opens "openbox, the error box of «Соединить»" 3 && { xdotool key Return; sleep 1; } || rc=1
  knock 4
  box_opens "openbox, the knock after the error box" 3 && answer_yes 4 || rc=1
  xmessage -geometry +400+300 "другое окно" &
  other=$!
  for _ in $(seq 1 100); do
    now=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
    [ "$now" != 0x0 ] && [ "$((now))" != "$ours" ] && break
    sleep 0.1
  done
  sleep 0.5
  knock 5
  if [ "$(boxes)" -le 1 ] && sleep 2 && [ "$(boxes)" -le 1 ]; then echo "PASS: openbox, another application active: the prompt waits"
  else echo "FAIL: openbox, another application active: the prompt opened"; rc=1; fi
  xdotool windowactivate "$ours" 2>/dev/null
  box_opens "openbox, back at the game's window" 3 && answer_yes 5 || rc=1
  kill $other 2>/dev/null
  kill $game $wm $xvfb 2>/dev/null
  wait $game 2>/dev/null
  return $rc
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$here/x_server.sh"
run_inner_privately
