# The bed of the tests of sources, sourced by them: they need root for a private network
# namespace and their tools; inside it, loopback with a documentation /64 (one IPv6 customer's
# block, any address of it bindable), and the PASS and FAIL lines counted.
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then echo "SKIP: needs root for a network namespace"; exit 77; fi
for tool in prlimit python3 ip; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done

loopback_sources() {
  ip link set lo up
  ip -6 addr add 2001:db8:5::1/64 dev lo nodad
  ip -6 route add local 2001:db8:5::/64 dev lo
  sysctl -qw net.ipv6.ip_nonlocal_bind=1
  passed=0 failed=0
}
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
export -f loopback_sources pass fail
