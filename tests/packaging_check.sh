#!/usr/bin/env bash
# The install tree and the Debian package, checked with Debian's own validators; then the
# packaged game, unpacked, must come up and listen on its port.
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
for tool in desktop-file-validate appstreamcli lintian dpkg-deb dpkg-shlibdeps file man cpack; do need "$tool"; done

files=(
  games/vihtol games/vihtol-bot
  "share/applications/$id.desktop"
  "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man6/vihtol.6.gz share/man/man6/vihtol-bot.6.gz
  share/man/ru/man6/vihtol.6.gz share/man/ru/man6/vihtol-bot.6.gz
  share/doc/vihtol/copyright share/doc/vihtol/changelog.gz
)
for size in 16 24 32 48 64 128 256; do files+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done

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
# The menu's «Играть с компьютером»: one action a level, each the installed computer as the window's guest.
actions=$(grep '^Exec=' "$root/share/applications/$id.desktop" | tail -n +2 | tr '\n' ' ')
[ "$actions" = "Exec=/usr/local/games/vihtol-bot --window --level easy Exec=/usr/local/games/vihtol-bot --window --level medium Exec=/usr/local/games/vihtol-bot --window --level hard " ] \
  && grep -q '^Name\[ru\]=Играть с компьютером: сильно$' "$root/share/applications/$id.desktop" \
  && pass "the actions start the computer at each level" || fail "actions: $actions"

for page in man6/vihtol.6.gz man6/vihtol-bot.6.gz ru/man6/vihtol.6.gz ru/man6/vihtol-bot.6.gz; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/$page" 2>&1 >/dev/null)
  [ -z "$out" ] && pass "man --warnings: $page" || fail "man --warnings $page: $out"
  gzip -l "$root/share/man/$page" >/dev/null && [ "$(gzip -dc "$root/share/man/$page" | head -c 3)" = "'\\\"" ] \
    || fail "$page is not a gzipped page"
done

# The package.
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/pkg/vihtol_"$version"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "no package was built"
else
  pass "package built: $(basename "$deb")"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libqt6widgets6* && $depends == *libqt6network6* ]] \
    && pass "Depends: $depends" || fail "Depends names no Qt 6 widgets or network package: $depends"
  [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section"
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in "${files[@]}"; do grep -qx "./usr/$f" <<<"$contents" || fail "not in the package: /usr/$f"; done
  errors=$(lintian "$deb" 2>&1 | grep '^E: ')
  [ -z "$errors" ] && pass "lintian: no error" || fail "lintian: $errors"
  lintian "$deb" 2>&1 | grep -E '^(W|I): ' || true

  # The packaged game comes up and listens on port 2100.
  dpkg-deb -x "$deb" "$scratch/unpacked"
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
