#!/usr/bin/env bash
# zrdev ui show opens the demo's bar templates as the game lays them out: with the game's control
# types and a selection of demo classes they load and draw (the upper bar at the top, the command
# bar at the bottom with a button per offered command); the engine's types alone refuse the
# game's own control types; a missing template is named.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

for t in gameini/infobar/infobar_gaul.ini gameini/infobar/infobar_rome.ini gameini/cmdbar/cmdbar.ini \
    gameini/cmdbar/cmdbarrome.ini gameini/cmdbar/empty_gaul.ini gameini/cmdbar/empty_rome.ini; do
    "$zrdev" ui show "$t" --root "$repo/content" --game-types --select Soldier,Soldier,Archer --frames 3 \
        --screenshot "$tmp/shot.bmp" > "$tmp/out.txt" 2>&1 || fail "$t: $(cat "$tmp/out.txt")"
    grep -q "^shown: $t (game types), selected Soldier,Soldier,Archer$" "$tmp/out.txt" || fail "$t: $(cat "$tmp/out.txt")"
    [ -s "$tmp/shot.bmp" ] || fail "$t: no picture"
done

set +e
"$zrdev" ui show gameini/infobar/infobar_gaul.ini --root "$repo/content" --frames 3 > "$tmp/out.txt" 2>&1
[ $? = 1 ] || fail "the engine's types took the game's controls"
grep -q "gameini/infobar/infobar_gaul.ini: NOTFOUND" "$tmp/out.txt" || fail "engine types: $(cat "$tmp/out.txt")"
"$zrdev" ui show gameini/none.ini --root "$repo/content" --game-types --frames 3 > "$tmp/out.txt" 2>&1
[ $? = 1 ] || fail "a missing template was shown"
grep -q "gameini/none.ini:" "$tmp/out.txt" || fail "missing template: $(cat "$tmp/out.txt")"
"$zrdev" ui show gameini/infobar/infobar_gaul.ini --root "$repo/content" --game-types --select Nobody --frames 3 > "$tmp/out.txt" 2>&1
[ $? = 1 ] || fail "an unknown class was selected"
grep -q "no class Nobody" "$tmp/out.txt" || fail "unknown class: $(cat "$tmp/out.txt")"
"$zrdev" ui show 2> /dev/null
[ $? = 2 ] || fail "usage exit code"
set -e
echo "ui show: ok"
