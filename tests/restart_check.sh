#!/usr/bin/env bash
# The server's units under systemd itself: a service manager of its own as the first process
# of fresh namespaces (its processes, mounts, network, control groups), with only the test's
# units to load. Guests dial without pause while the service is restarted twice: not one dial
# is refused, every guest is answered, and each old process ends its matches as Stop does; the
# figures' socket answers a scrape with every worker's.
#   restart_check.sh VIHTOL_BOT SOCKET_UNIT METRICS_SOCKET_UNIT SERVICE_UNIT_IN GUESTS_SCRIPT
set -uo pipefail
bot=$1 socket_unit=$2 metrics_unit=$3 service_in=$4 guests=$5
if [ "$(id -u)" != 0 ]; then echo "SKIP: a service manager in namespaces needs root"; exit 77; fi
[ -x /lib/systemd/systemd ] || { echo "FAIL: systemd is not installed (make test installs it)"; exit 1; }
scratch=$(mktemp -d)
manager= pid1=
# systemd makes its control groups below the one it starts in: one of the test's own in each
# hierarchy, so that they sit apart from this machine's and go with the test.
groups=()
while IFS=: read -r _ controllers path; do
  while read -r mount type options; do
    if [ -z "$controllers" ]; then [ "$type" = cgroup2 ] || continue
    else [ "$type" = cgroup ] && [[ ",$options," == *",$controllers,"* ]] || continue; fi
    dir="$mount${path%/}/vihtol-restart-$$"
    mkdir "$dir" 2>/dev/null && groups+=("$dir")
  done < <(findmnt -rn -t cgroup,cgroup2 -o TARGET,FSTYPE,OPTIONS)
done </proc/self/cgroup
cleanup() {
  # The first process of the namespace takes every other with it.
  [ -n "$pid1" ] && kill -9 "$pid1" 2>/dev/null
  [ -n "$manager" ] && kill -9 "$manager" 2>/dev/null
  wait 2>/dev/null
  for dir in "${groups[@]}"; do
    for _ in $(seq 1 50); do  # its last processes may take a moment to go
      find "$dir" -depth -type d -exec rmdir {} + 2>/dev/null
      [ -d "$dir" ] || break
      sleep 0.1
    done
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  cat "$scratch/manager.log"
  [ -n "${pid1:-}" ] && inside systemctl status --no-pager vihtol-bot.service && inside tail -20 /run/vihtol/report
  exit 1
}

# Inside the namespaces, before systemd starts: /run, /tmp and /var/tmp of its own, so that
# nothing it does reaches this machine's; the units in a folder that is the whole unit path, so
# that it starts none of this machine's (the targets every unit depends on are empty here), the
# bot's report to a file there, for want of a journal; the program copied where a user made for
# the run may execute it whatever the checkout's folder.
cat >"$scratch/boot.sh" <<EOF
set -e
mount --make-rprivate /
# The control groups mounted again, as this namespace sees them: the test's own group their root.
findmnt -rn -t cgroup,cgroup2 -o TARGET,FSTYPE,FS-OPTIONS | while read -r target type options; do
  umount -l "\$target"
  if [ "\$type" = cgroup2 ]; then mount -t cgroup2 cgroup2 "\$target"
  else mount -t cgroup -o "\${options#rw,}" cgroup "\$target"; fi
done
# What the run needs is copied to /run first: the checkout may be under /tmp, hidden next.
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/units /run/vihtol
cp "$bot" /run/vihtol/vihtol-bot
cp "$guests" "$(dirname "$guests")/balancer_guests.py" /run/vihtol/
cp "$socket_unit" /run/units/vihtol-bot.socket
cp "$metrics_unit" /run/units/vihtol-bot-metrics.socket
sed 's#@VIHTOL_BOT_EXEC@#/run/vihtol/vihtol-bot#' "$service_in" >/run/units/vihtol-bot.service
for d in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 tmpfs \$d; done
for t in test sysinit basic sockets shutdown multi-user; do printf '[Unit]\nDescription=%s\n' \$t >/run/units/\$t.target; done
printf '[Unit]\nDescription=system\n' >/run/units/system.slice
mkdir /run/units/vihtol-bot.service.d
printf '[Service]\nStandardOutput=append:/run/vihtol/report\nStandardError=inherit\n' >/run/units/vihtol-bot.service.d/report.conf
ip link set lo up
exec env container=vihtol-test SYSTEMD_UNIT_PATH=/run/units /lib/systemd/systemd --system --unit=test.target \
  --log-target=null
EOF
(
  for dir in "${groups[@]}"; do echo "$BASHPID" >"$dir/cgroup.procs" 2>/dev/null; done
  exec unshare --pid --fork --mount --mount-proc --net --uts --ipc --cgroup bash "$scratch/boot.sh"
) >"$scratch/manager.log" 2>&1 &
manager=$!
inside() { nsenter -t "$pid1" -m -p -n "$@"; }
for _ in $(seq 1 100); do
  pid1=$(pgrep -P "$manager" -x systemd) && inside systemctl is-system-running 2>/dev/null | grep -q running && break
  sleep 0.1
done
[ -n "$pid1" ] || fail "systemd did not start"
inside systemctl start vihtol-bot.socket vihtol-bot-metrics.socket || fail "the socket units did not start"

# The guests dial for eight seconds; the service is restarted at the second and the fourth.
inside /usr/bin/python3 "/run/vihtol/$(basename "$guests")" 8 >"$scratch/guests.log" 2>&1 &
guests_pid=$!
sleep 1
inside systemctl start vihtol-bot.service || fail "the service did not start"
first=$(inside systemctl show -P MainPID vihtol-bot.service)
sleep 1
inside systemctl restart vihtol-bot.service || fail "the first restart"
sleep 2
inside systemctl restart vihtol-bot.service || fail "the second restart"
last=$(inside systemctl show -P MainPID vihtol-bot.service)
wait $guests_pid
status=$?
cat "$scratch/guests.log"
[ $status = 0 ] || fail "the guests"
[ "$(inside systemctl is-active vihtol-bot.service)" = active ] && [ "$first" != "$last" ] && [ "$last" != 0 ] \
  && echo "PASS: restarted under load (main process $first, then $last)" || fail "the service after its restarts"
# The state the main process told, as systemctl status shows it.
inside systemctl show -P StatusText vihtol-bot.service | grep -q '^Матчей: ' \
  && echo "PASS: systemctl status shows the host's state: $(inside systemctl show -P StatusText vihtol-bot.service)" \
  || fail "no state told: $(inside systemctl show -P StatusText vihtol-bot.service)"
# The figures, from the socket handed in under its name: every worker's, after the restarts.
page=$(inside /usr/bin/python3 -c "
import urllib.request
print(urllib.request.urlopen('http://127.0.0.1:9210/metrics', timeout=5).read().decode())" 2>&1)
workers=$(printf '%s\n' "$page" | sed -n 's/^vihtol_workers \([0-9]*\)$/\1/p')
moves=$(printf '%s\n' "$page" | grep -c '^vihtol_moves_total{worker="[0-9]*"} ')
[ -n "$workers" ] && [ "$workers" -ge 1 ] && [ "$moves" = "$workers" ] \
  && echo "PASS: the figures' socket serves every worker's figures ($workers workers)" \
  || fail "the figures' socket: $(printf '%s\n' "$page" | tail -3); $(inside systemctl status --no-pager vihtol-bot-metrics.socket 2>&1 | head -12); $(inside ss -ltnp 2>&1)"
# Each of the two stopped processes ended its matches with their statistics.
stops=$(inside grep -c 'Матч остановлен' /run/vihtol/report)
[ "$stops" -gt 0 ] && echo "PASS: $stops matches stopped with the service, each with its close" \
  || fail "no match was ended by the restarts"
exit 0
