#!/usr/bin/env bash
# A window behind another asks for attention when the peer moves, and one in front does not;
# a guest's knock does not take the keyboard from the window the user types into, and the
# prompt takes it once the user comes to the game's window. The real program on its own X
# server with a window manager (openbox), a raw peer on its port, the window manager's
# _NET_WM_STATE read back with xprop, keys typed with xdotool. As root in a private network
# namespace, where port 2100 is free.   attention_check.sh PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
for tool in Xvfb openbox xprop xmessage xev xdotool dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done

inner() {
  set -uo pipefail
  ip link set lo up 2>/dev/null
  . "$here/x_server.sh"
  start_x_server "$scratch" 800x600x24
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep >/dev/null window && break; sleep 0.1; done
  sleep 1  # the window manager has claimed the screen; let it finish starting
  active() { xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //'; }
  state() { xprop -id "$1" _NET_WM_STATE; }
  # Waits until a window other than the game's is the active one.
  another_is_active() {
    for _ in $(seq 1 100); do
      now=$(active)
      [[ $now == 0x* ]] && [ "$now" != "$ours" ] && [ "$now" != "0x0" ] && return
      sleep 0.1
    done
  }
  move() { /usr/bin/python3 -c "
import socket, sys
s = socket.create_connection(('127.0.0.1', 2100)); s.sendall(b'HOD' + sys.argv[1].encode() + b'\0')
import time; time.sleep(0.5); s.close()" "$1"; }
  rc=0
  XDG_CONFIG_HOME=$scratch QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
  game=$!
  ours=
  for _ in $(seq 1 100); do
    ours=$(active)
    [ -n "$ours" ] && [ "$ours" != "0x0" ] && xprop -id "$ours" WM_CLASS 2>/dev/null | grep >/dev/null vihtol && break
    ours=
    sleep 0.1
  done
  if [ -z "$ours" ]; then echo "FAIL: the window did not come up active ($(active); $(xprop -root _NET_CLIENT_LIST 2>&1))"; rc=1; fi
  if [ $rc = 0 ]; then
    move 5
    sleep 1
    if state "$ours" | grep >/dev/null DEMANDS_ATTENTION; then echo "FAIL: the active window asked for attention"; rc=1
    else echo "PASS: the active window does not ask for attention"; fi
    xmessage -geometry +400+300 "другое окно" &
    other=$!
    another_is_active
    sleep 0.5  # the program has been told that it lost the focus
    move 1
    asked=
    for _ in $(seq 1 50); do state "$ours" | grep >/dev/null DEMANDS_ATTENTION && { asked=1; break; }; sleep 0.1; done
    if [ -n "$asked" ]; then echo "PASS: behind another window, the peer's move asks for attention"
    else echo "FAIL: no attention asked: $(state "$ours")"; rc=1; fi
    [ "$(active)" != "$ours" ] && echo "PASS: the focus stayed where it was" || { echo "FAIL: the window took the focus"; rc=1; }
    kill $other 2>/dev/null
  fi
  if [ $rc = 0 ]; then
    # The user types into another window while a stranger knocks: the Return stays there.
    xev -event keyboard -geometry 300x200+300+200 >"$scratch/xev.log" 2>&1 &
    typing=$!
    another_is_active
    typed_into=$(active)
    /usr/bin/python3 -c "
import socket, time
s = socket.create_connection(('127.0.0.1', 2100)); s.sendall(b'inf\xd7\xf3\xe6\xee\xe9\0')
s.settimeout(12); got = b''
try:
    while b'in2' not in got and b'noc' not in got:
        chunk = s.recv(100)
        if not chunk: break
        got += chunk
except socket.timeout: pass
open('$scratch/answer', 'wb').write(got)" &
    stranger=$!
    sleep 1.5  # the prompt is up
    xdotool key Return
    sleep 1
    if [ "$(active)" = "$typed_into" ]; then echo "PASS: a knock leaves the keyboard where the user types"
    else echo "FAIL: a knock took the keyboard ($(active), was $typed_into: $(xprop -id "$(active)" WM_NAME 2>&1))"; rc=1; fi
    grep -q 'Return' "$scratch/xev.log" && echo "PASS: the Return reached the window typed into" \
      || { echo "FAIL: the Return did not reach the window typed into"; rc=1; }
    # The user comes to the game's window: the prompt takes the keyboard, and Return answers.
    xdotool windowactivate "$ours" 2>/dev/null
    sleep 1
    xdotool key Return
    wait $stranger
    answer=$(tr -d '\0' <"$scratch/answer" 2>/dev/null | head -c 3)
    if [ "$answer" = in2 ]; then echo "PASS: at the game's window, the prompt takes Return and answers"
    else echo "FAIL: the answer was «$answer»: the stranger was answered before the user came, or never"; rc=1; fi
    kill $typing 2>/dev/null
  fi
  kill $game $wm $xvfb 2>/dev/null
  wait $game 2>/dev/null
  return $rc
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$here/x_server.sh"
run_inner_privately
