#!/usr/bin/env bash
# Debian's Prometheus scrapes a host of three workers under load, every second: the target is
# up without error, its summed move counter comes to what the guests counted, and promtool
# finds nothing wrong with the endpoint's text; a scraper that asks for anything else, or
# holds its connection open, is bounded. As root in a private network namespace; skipped
# otherwise.   metrics_check.sh VIHTOL_BOT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bot=$1
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then echo "SKIP: needs root for a network namespace"; exit 77; fi
for tool in prometheus promtool python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (make test installs it)"; exit 1; }
done

inner() {
  set -uo pipefail
  ip link set lo up
  scratch=$(mktemp -d)
  passed=0 failed=0
  pass() { echo "PASS: $*"; passed=$((passed + 1)); }
  fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
  get() { python3 -c "import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())" "$1"; }
  "$bot" --workers 3 --think 0 --no-announce --metrics 127.0.0.1:9210 >"$scratch/host.log" 2>&1 &
  host=$!
  cat >"$scratch/prometheus.yml" <<'YML'
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: vihtol
    static_configs:
      - targets: ['127.0.0.1:9210']
YML
  prometheus --config.file="$scratch/prometheus.yml" --storage.tsdb.path="$scratch/data" \
    --web.listen-address=127.0.0.1:9090 >"$scratch/prometheus.log" 2>&1 &
  prom=$!
  for _ in $(seq 1 100); do get http://127.0.0.1:9090/-/ready >/dev/null 2>&1 && break; sleep 0.1; done
  moves=$(cd "$here" && python3 metrics_load.py 127.0.0.1 30 4)
  # Prometheus scrapes first about five seconds after it starts: the sum once it has the end.
  total=
  for _ in $(seq 1 100); do
    total=$(get 'http://127.0.0.1:9090/api/v1/query?query=sum(vihtol_moves_total)' 2>/dev/null \
      | python3 -c "import json, sys; r = json.load(sys.stdin)['data']['result']; print(r[0]['value'][1] if r else '')")
    [ -n "$moves" ] && [ "$total" = "$moves" ] && break
    sleep 0.2
  done
  [ -n "$moves" ] && [ "$moves" -gt 0 ] && [ "$total" = "$moves" ] \
    && pass "the summed move counter came to the guests' own count, $moves" || fail "guests counted «$moves», Prometheus summed «$total»"
  health=$(get http://127.0.0.1:9090/api/v1/targets | python3 -c "
import json, sys
t = json.load(sys.stdin)['data']['activeTargets']
print(' '.join(x['health'] + '/' + (x['lastError'] or 'none') for x in t))")
  [ "$health" = "up/none" ] && pass "the target is up, with no error" || fail "targets: $health"
  get http://127.0.0.1:9210/metrics >"$scratch/metrics.txt"
  out=$(promtool check metrics <"$scratch/metrics.txt" 2>&1) && [ -z "$out" ] \
    && pass "promtool check metrics says nothing" || fail "promtool: $out"
  # What promtool does not check: no series twice, every worker's series there.
  dupes=$(grep -v '^#' "$scratch/metrics.txt" | awk '{print $1}' | sort | uniq -d | wc -l)
  workers=$(grep -c '^vihtol_moves_total{worker="[0-2]"}' "$scratch/metrics.txt")
  [ "$dupes" = 0 ] && [ "$workers" = 3 ] && pass "no series twice, one a worker" || fail "$dupes series twice, $workers workers"
  limits=$(grep -c '^vihtol_descriptors_limit{worker="[0-2]"} [1-9]' "$scratch/metrics.txt")
  kinds=$(grep -c '^vihtol_strangers_total{worker="0",kind="[a-z_]*"} [0-9]' "$scratch/metrics.txt")
  [ "$limits" = 3 ] && [ "$kinds" = 9 ] && pass "each worker's limit of descriptors, and what strangers did by kind" \
    || fail "$limits limits, $kinds kinds of what strangers did"
  # The reply times: each worker's buckets cumulative, ending with +Inf, its count the same;
  # the games the load played, by who won; the connections by phase.
  shape=$(python3 -c "
import re, sys
text = open(sys.argv[1]).read()
bad = []
for w in '012':
    buckets = [(le, float(v)) for le, v in re.findall(r'^vihtol_reply_seconds_bucket\\{worker=\"' + w + r'\",le=\"([^\"]+)\"\\} (\\S+)$', text, re.M)]
    count = re.search(r'^vihtol_reply_seconds_count\\{worker=\"' + w + r'\"\\} (\\S+)$', text, re.M)
    if not buckets or buckets[-1][0] != '+Inf': bad.append(w + ': no +Inf bucket')
    elif any(b[1] > a[1] for a, b in zip(buckets[1:], buckets)) or [float(le) for le, _ in buckets[:-1]] != sorted(float(le) for le, _ in buckets[:-1]): bad.append(w + ': buckets not monotonic')
    elif not count or float(count.group(1)) != buckets[-1][1]: bad.append(w + ': count is not the +Inf bucket')
games = sum(float(v) for v in re.findall(r'^vihtol_games_total\\{worker=\"[0-2]\",winner=\"(?:host|guest|draw)\"\\} (\\S+)$', text, re.M))
phases = set(re.findall(r'^vihtol_connections\\{worker=\"0\",phase=\"([a-z]+)\"\\} ', text, re.M))
if games <= 0: bad.append('no games')
if phases != {'header', 'introduction', 'meeting', 'relaying', 'playing', 'closing', 'draining'}: bad.append('phases ' + ' '.join(sorted(phases)))
print('; '.join(bad) or 'ok')" "$scratch/metrics.txt")
  [ "$shape" = ok ] && pass "reply times a histogram for each worker, games by result, connections by phase" \
    || fail "$shape"
  # Anything but GET /metrics is refused; a scraper that says nothing is let go.
  code=$(python3 -c "
import urllib.request, urllib.error
try: urllib.request.urlopen('http://127.0.0.1:9210/', timeout=5)
except urllib.error.HTTPError as e: print(e.code)")
  silent=$(python3 -c "
import socket, time
s = socket.create_connection(('127.0.0.1', 9210)); t = time.monotonic(); s.settimeout(15)
try: s.recv(10)
except OSError: pass
print(int(time.monotonic() - t))")
  [ "$code" = 404 ] && [ "$silent" -le 7 ] && pass "another path is not found; a silent scraper is let go after $silent s" \
    || fail "another path: $code; a silent scraper held for $silent s"
  kill $prom $host 2>/dev/null
  wait $prom $host 2>/dev/null
  rm -rf "$scratch"
  echo "$passed passed, $failed failed"
  [ $failed = 0 ]
}
export -f inner
export bot here
unshare -n bash -c inner
