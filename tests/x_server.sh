# Sourced by the tests that need a real X server: start_x_server DIR SIZE starts Xvfb on a free
# display (its number written to DIR/display), exports DISPLAY and leaves its process id in $xvfb;
# run_inner_privately runs the test's own function.
start_x_server() {
  exec 3>&-
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$1/display" &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$1/display")
}

# Runs the caller's function `inner` on a session bus of its own and, as root, in a private
# network namespace, where port 2100 is free; prints the closing line and exits with its status.
# `inner` sees $here, $program and $scratch.
run_inner_privately() {
  export -f inner
  export here program scratch
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    dbus-run-session -- unshare -n bash -c inner
  else
    echo "not root: the program's port 2100 is the machine's own (the test takes the lock on it)"
    dbus-run-session -- bash -c inner
  fi
  local rc=$?
  [ $rc = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
  exit $rc
}
