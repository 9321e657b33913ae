#!/usr/bin/env bash
# The tree's layout, as rules that can fail: every source of a target lies in that target's
# folder; a library's code includes only its own headers and those of the libraries beneath it
# (the core none but its own); the core links no D-Bus, the computer no widgets.
#   layout_check.sh SOURCE_ROOT LAYOUT_FILE CORE_ALONE_BINARY VIHTOL_BOT
# LAYOUT_FILE: one line a target, "target|its folder|its sources;…", written by CMake.
set -uo pipefail
root=$1 layout=$2 core_alone=$3 bot=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

targets=0
while IFS='|' read -r target folder sources; do
  targets=$((targets + 1))
  IFS=';' read -r -a files <<<"$sources"
  for f in "${files[@]}"; do
    [[ $f = /* ]] || f=$folder/$f
    path=$(realpath -m "$f")
    [[ $path = "$folder"/* ]] || fail "$target: $path is outside $folder"
  done
done <"$layout"
[ "$targets" -ge 10 ] || fail "only $targets targets listed in $layout"

# What each library's folder may include of the others'.
declare -A may=([core]="core" [desktop]="core desktop" [router]="core router" [window]="core desktop router window"
              [computer]="core computer" [host]="core desktop router computer host"
              [bot]="core desktop router computer host bot")
for lib in "${!may[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*} included=${hit#*#include \"} included=${included%%\"*}
    top=${included%%/*}
    [[ " ${may[$lib]} " = *" $top "* ]] || fail "$file includes $included"
  done < <(cd "$root" && grep -rn '^#include "' "$lib" --include='*.cpp' --include='*.h')
done

# What the programs link: a program of the core alone no D-Bus, the computer no widgets, no GUI.
ldd "$core_alone" | grep -q 'libQt6DBus' && fail "the core links QtDBus"
ldd "$bot" | grep -qE 'libQt6(Widgets|Gui)' && fail "vihtol-bot links widgets or the GUI"

[ "$failures" -eq 0 ] && echo "PASS: $targets targets keep their sources in their folders; each library includes only what lies beneath it; the core links no D-Bus, vihtol-bot no widgets"
exit $((failures > 0))
