#!/usr/bin/env bash
# The install tree and the three Debian packages, checked with Debian's own validators; each
# package installed with apt and removed again; the server's units checked by systemd's own
# tools; then the packaged game, unpacked, must come up and listen on its port.
#   packaging_check.sh BUILD_DIR APP_ID VERSION
set -uo pipefail
build=$1 id=$2 version=$3
scratch=$(mktemp -d)
trap 'kill "$game" 2>/dev/null; rm -rf "$scratch"' EXIT
game=
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
need() { command -v "$1" >/dev/null || { echo "FAIL: $1 is not installed (make test installs it)"; exit 1; }; }
for tool in desktop-file-validate appstreamcli lintian dpkg-deb dpkg-shlibdeps file man cpack apt-get systemd-analyze; do
  need "$tool"
done

# Each package's files, under the prefix.
window_files=(
  games/vihtol
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man6/vihtol.6.gz share/man/ru/man6/vihtol.6.gz
  share/doc/vihtol/copyright share/doc/vihtol/changelog.gz
)
for size in 16 24 32 48 64 128 256; do window_files+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
bot_files=(
  games/vihtol-bot share/man/man6/vihtol-bot.6.gz share/man/ru/man6/vihtol-bot.6.gz
  share/doc/vihtol-bot/copyright share/doc/vihtol-bot/changelog.gz
)
server_files=(
  lib/systemd/system/vihtol-bot.socket lib/systemd/system/vihtol-bot-metrics.socket
  lib/systemd/system/vihtol-bot.service
  share/doc/vihtol-bot-server/copyright share/doc/vihtol-bot-server/changelog.gz
)
files=("${window_files[@]}" "${bot_files[@]}" "${server_files[@]}")

# The install tree, under a scratch DESTDIR.
DESTDIR=$scratch/dest cmake --install "$build" --prefix /usr/local >/dev/null || fail "cmake --install"
root=$scratch/dest/usr/local
missing=0
for f in "${files[@]}"; do [ -f "$root/$f" ] || { fail "not installed: $f"; missing=1; }; done
[ $missing = 0 ] && pass "the install tree holds all ${#files[@]} files"
for size in 24 48 64 128 256; do
  got=$(file -b "$root/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [[ $got == *"$size x $size"* ]] || fail "icon $size: $got"
done

out=$(desktop-file-validate "$root/share/applications/$id.desktop" 2>&1) && [ -z "$out" ] \
  && pass "desktop-file-validate" || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" 2>&1) \
  && pass "appstreamcli validate --no-net" || fail "appstreamcli: $out"
exec_line=$(grep -m1 '^Exec=' "$root/share/applications/$id.desktop")
[ "$exec_line" = "Exec=/usr/local/games/vihtol" ] && [ -x "$scratch/dest${exec_line#Exec=}" ] \
  && pass "Exec names the installed program" || fail "Exec: $exec_line"
# The menu's «Играть с компьютером»: one action a level, each the installed computer as the window's
# guest; then the leave to ask the router, given and withdrawn by the installed window.
actions=$(grep '^Exec=' "$root/share/applications/$id.desktop" | tail -n +2 | tr '\n' ' ')
[ "$actions" = "Exec=/usr/local/games/vihtol-bot --window --level easy Exec=/usr/local/games/vihtol-bot --window --level medium Exec=/usr/local/games/vihtol-bot --window --level hard Exec=/usr/local/games/vihtol --internet Exec=/usr/local/games/vihtol --no-internet " ] \
  && grep -q '^Name\[ru\]=Играть с компьютером: сильно$' "$root/share/applications/$id.desktop" \
  && grep -q '^Name\[ru\]=Ждать соперника из интернета$' "$root/share/applications/$id.desktop" \
  && pass "the actions start the computer at each level, and give and withdraw the router's leave" || fail "actions: $actions"

for page in man6/vihtol.6.gz man6/vihtol-bot.6.gz ru/man6/vihtol.6.gz ru/man6/vihtol-bot.6.gz; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/$page" 2>&1 >/dev/null)
  [ -z "$out" ] && pass "man --warnings: $page" || fail "man --warnings $page: $out"
  gzip -l "$root/share/man/$page" >/dev/null && [ "$(gzip -dc "$root/share/man/$page" | head -c 3)" = "'\\\"" ] \
    || fail "$page is not a gzipped page"
done

# The packages.
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
deb_of() { ls "$scratch"/pkg/"$1"_"$version"_*.deb 2>/dev/null | head -n 1; }
window=$(deb_of vihtol) bot=$(deb_of vihtol-bot) server=$(deb_of vihtol-bot-server)
if [ -z "$window" ] || [ -z "$bot" ] || [ -z "$server" ]; then
  fail "not every package was built: $(ls "$scratch/pkg")"
else
  pass "packages built: $(cd "$scratch/pkg" && echo *.deb)"
  check_package() {  # DEB FILES...
    local deb=$1 contents errors; shift
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in "$@"; do grep -qx "./usr/$f" <<<"$contents" || fail "$(basename "$deb") lacks /usr/$f"; done
    [ "$(grep -cv '/$' <<<"$contents")" = $# ] || fail "$(basename "$deb") holds more than its $# files"
    [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "$(basename "$deb"): section"
    errors=$(lintian "$deb" 2>&1 | grep -E '^(E|W): ')
    [ -z "$errors" ] && pass "lintian $(basename "$deb"): no error, no warning" || fail "lintian: $errors"
  }
  check_package "$window" "${window_files[@]}"
  check_package "$bot" "${bot_files[@]}"
  check_package "$server" "${server_files[@]}"
  depends=$(dpkg-deb -f "$window" Depends)
  [[ $depends == *libqt6widgets6* && $depends == *"vihtol-bot (= $version)"* ]] \
    && pass "the window's Depends: $depends" || fail "the window's Depends: $depends"
  depends=$(dpkg-deb -f "$bot" Depends)
  [[ $depends == *libqt6network6* && $depends != *widgets* && $depends != *gui* && $depends != *libx* && $depends != *libgl* ]] \
    && pass "the computer's Depends, nothing graphical: $depends" || fail "the computer's Depends: $depends"
  [ "$(dpkg-deb -f "$server" Depends)" = "vihtol-bot (= $version)" ] && [ "$(dpkg-deb -f "$server" Architecture)" = all ] \
    || fail "the server's Depends or Architecture"

  # Installed with apt and removed again, one package after another; the units as installed.
  if [ "$(id -u)" = 0 ] && ! dpkg-query -W -f='${Status}' vihtol-bot 2>/dev/null | grep -q "ok installed"; then
    apt_quiet() { DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; return 1; }; }
    if apt_quiet install --no-install-recommends "$bot" "$server"; then
      pass "apt installs vihtol-bot and vihtol-bot-server"
      out=$(systemd-analyze verify /usr/lib/systemd/system/vihtol-bot.socket /usr/lib/systemd/system/vihtol-bot-metrics.socket \
        /usr/lib/systemd/system/vihtol-bot.service 2>&1) \
        && [ -z "$out" ] && pass "systemd-analyze verify: nothing to say" || fail "systemd-analyze verify: $out"
      score=$(systemd-analyze security --offline=yes /usr/lib/systemd/system/vihtol-bot.service 2>&1 | sed -n 's/.*Overall exposure level for vihtol-bot.service: \([0-9.]*\).*/\1/p')
      [ -n "$score" ] && awk -v s="$score" 'BEGIN {exit !(s <= 1.0)}' \
        && pass "systemd-analyze security --offline: $score" || fail "systemd-analyze security: '$score'"
      [ ! -e /etc/systemd/system/sockets.target.wants/vihtol-bot.socket ] \
        && pass "installing enables nothing" || fail "the socket was enabled by the install"
      apt_quiet install --no-install-recommends "$window" && pass "apt installs vihtol beside it" || fail "apt install vihtol"
      apt_quiet purge vihtol vihtol-bot-server vihtol-bot && [ ! -e /usr/games/vihtol-bot ] && [ ! -e /usr/lib/systemd/system/vihtol-bot.service ] \
        && pass "apt removes all three" || fail "apt purge"
    else
      fail "apt install vihtol-bot vihtol-bot-server"
    fi
  else
    echo "SKIP: apt install and remove: not root, or vihtol-bot is installed here already"
  fi

  deb=$window
  # The packaged game comes up and listens on port 2100.
  dpkg-deb -x "$deb" "$scratch/unpacked"
  dpkg-deb -x "$bot" "$scratch/unpacked"
  mkdir -p "$scratch/home/run" && chmod 700 "$scratch/home/run"
  QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/home/run \
    "$scratch/unpacked/usr/games/vihtol" >"$scratch/game.log" 2>&1 &
  game=$!
  listening=0
  for _ in $(seq 1 300); do
    if awk '$2 ~ /:0834$/ && $4 == "0A" {found=1} END {exit !found}' /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
      listening=1
      break
    fi
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  [ $listening = 1 ] && pass "the packaged vihtol listens on port 2100" \
    || { cat "$scratch/game.log"; fail "the packaged vihtol did not listen on port 2100"; }
  kill -TERM "$game" 2>/dev/null
  wait "$game" && pass "it ends cleanly on SIGTERM" || fail "it did not end cleanly on SIGTERM"
  game=
fi

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ $failures = 0 ]
