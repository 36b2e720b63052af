#!/usr/bin/env bash
# zr with the developer prompt on (Config.ini's DevPrompt=1): "/Spawn(3, 3)" typed on the chat
# line runs on this computer and puts two squares of nine axemen on the large demo map, the first
# player's from (2500, 1700) and the second's from (3500, 1700), at 55-unit steps; the view
# shows them. With the prompt off the same text is a chat message and nothing is spawned. Under
# SDL's dummy video driver.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zr_devcmd_spawn.sh: $*" >&2; exit 1; }

cp -r "$src/content" "$tmp/data"
cat > "$tmp/spawn.txt" <<'IN'
wait 5
key return down
key return up
wait 2
text /Spawn(3, 3)
wait 1
key return down
key return up
wait 10
shot spawn.bmp
IN

# play NAME: the large map with the typed text, the objects after tick 30.
play() {
    mkdir -p "$tmp/$1"
    (cd "$tmp/$1" &&
        XDG_RUNTIME_DIR="$tmp/$1" XDG_DATA_HOME="$tmp/$1" XDG_CONFIG_HOME="$tmp/$1" SDL_VIDEODRIVER=dummy \
            SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$zr" --game --settings data/marchlands.xml --frame-ms 50 --ticks 32 --objects-at 30 \
            --input-script "$tmp/spawn.txt" "$tmp/data" > "$tmp/$1.txt" 2>&1) ||
        fail "zr ($1) failed: $(tail -5 "$tmp/$1.txt")"
    grep -q "ended before the input script" "$tmp/$1.txt" && fail "the script did not finish ($1)"
    return 0
}

sed -i 's/^DevPrompt=0/DevPrompt=1/' "$tmp/data/Config.ini"
play on
[ -s "$tmp/on/spawn.bmp" ] || fail "no picture"
squares="$(awk '$1 == "object" && $3 == "GAxeman" { print $5 }' "$tmp/on.txt" | sort | uniq -c | awk '{ print $2 ":" $1 }' | tr '\n' ' ')"
[ "$squares" = "1:9 2:9 " ] || fail "spawned per player: '$squares'"
for at in "1 2500 1700" "1 2610 1810" "2 3500 1700" "2 3610 1810"; do
    awk -v w="$at" '$1 == "object" && $3 == "GAxeman" && ($5 " " $7 " " $8) == w { found = 1 } END { exit !found }' \
        "$tmp/on.txt" || fail "no axeman of player and place $at"
done

sed -i 's/^DevPrompt=1/DevPrompt=0/' "$tmp/data/Config.ini"
play off
! grep -q " GAxeman owner" "$tmp/off.txt" || fail "spawned with the prompt off"
echo "zr_devcmd_spawn.sh: ok"
