#!/usr/bin/env bash
# Runs atspi_check.py as a screen reader's client would see the program: its own X server, its
# own D-Bus session (where the AT-SPI bus starts), and, as root, a private network namespace,
# where port 2100 is free.   atspi_check.sh PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
for tool in Xvfb dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL: python3-pyatspi is not installed"; exit 1; }

inner() {
  ip link set lo up 2>/dev/null
  . "$here/x_server.sh"
  start_x_server "$1" 800x500x24
  dbus-run-session -- /usr/bin/python3 "$here/atspi_check.py" "$program"
  rc=$?
  kill $xvfb 2>/dev/null
  return $rc
}

dbus-run-session -- true 2>/dev/null || { echo "SKIP: no D-Bus session can start here, so no AT-SPI bus"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export -f inner
export here program
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  unshare -n bash -c "inner '$scratch'"
else
  echo "not root: the program's port 2100 is the machine's own (the test takes the lock on it)"
  inner "$scratch"
fi
