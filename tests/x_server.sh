# Sourced by the tests that need a real X server: start_x_server DIR SIZE starts Xvfb on a free
# display (its number written to DIR/display), exports DISPLAY and leaves its process id in $xvfb.
start_x_server() {
  exec 3>&-
  Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$1/display" &
  xvfb=$!
  for _ in $(seq 1 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$1/display")
}
