#!/usr/bin/env bash
# zr -edit on the demo adventure with the scripted input of tests/fixtures/input/editor_maps.txt:
# a new map is made and made current from the adventure's maps list, renamed on the current map
# page, two players are made allies both ways on the diplomacy page and a 24-bit picture made
# here is imported as the global map; then the adventure is saved. The saved pack holds the new
# map under its name, the relations, and a 640 x 480 16-bit global map; the start map is still
# the demo's; every file the run did not touch is byte for byte what it was, and the files it
# rewrote differ only in what was set (the demo map's "map.xml", saved when the new map became
# current, is written again byte for byte). Reopened
# (tests/fixtures/input/editor_maps_reopen.txt),
# the editor opens the new map and changes nothing. Under Xvfb when xvfb-run is installed, else
# under SDL's dummy video driver.
set -euo pipefail
zrdev="$1"
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
cp -r "$src/content" "$tmp/data"
pack="$tmp/data/adventures/Lanternvale.bfhp"
game="$src/content/games/Lanternvale"

wrap=(env SDL_VIDEODRIVER=dummy)
if command -v xvfb-run > /dev/null; then
    wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): running under the dummy driver"
fi

# A 100 x 75 24-bit BMP, bottom-up: the lower rows one colour, the upper rows another.
le() { local v=$1 n=$2 i; for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done; }
picture() {
    local w=100 h=75 row=300 y lower upper
    lower=$(for ((x = 0; x < w; x++)); do printf '\x20\x80\xe0'; done)
    upper=$(for ((x = 0; x < w; x++)); do printf '\xc0\x60\x30'; done)
    {
        printf 'BM'; le $((54 + row * h)) 4; le 0 4; le 54 4
        le 40 4; le $w 4; le $h 4; le 1 2; le 24 2; le 0 4; le $((row * h)) 4; le 2835 4; le 2835 4; le 0 4; le 0 4
        for ((y = 0; y < h; y++)); do if ((y < h / 2)); then printf '%s' "$lower"; else printf '%s' "$upper"; fi; done
    } > "$1"
}
picture "$tmp/valley.bmp"
sed "s|@IMAGE@|$tmp/valley.bmp|" "$src/tests/fixtures/input/editor_maps.txt" > "$tmp/edit.txt"

# One editor run on the demo adventure in its own folder; the window closes at the script's end.
run() {
    local name="$1" script="$2" picture="$3" map="$4"
    local home="$tmp/$name"
    mkdir -p "$home/tarnquill"
    printf '[Editor]\r\nLastMap=adventures/Lanternvale\r\n' > "$home/tarnquill/zrSettings.ini"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
            pid=$!
            for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running"; exit 1; fi
            wait $pid' "$zr" "$script" "$tmp/data") || { echo "zr -edit ($name) failed:"; cat "$home/out.txt"; exit 1; } >&2
    [ -s "$home/$picture" ] || { echo "no picture ($name)"; cat "$home/out.txt"; exit 1; } >&2
    grep -q "Editing adventures/Lanternvale, map $map" "$home/out.txt" || { echo "the demo adventure's map $map was not edited ($name)"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$home/out.txt"; then fail "the script did not finish ($name)"; fi
    if grep -q "Editor: Do you want" "$home/out.txt"; then echo "a question was asked ($name)"; cat "$home/out.txt"; exit 1; fi >&2
}

# The pack's members, unpacked below $1.
unpack() {
    mkdir -p "$1"
    "$zrdev" bfhp ls "$pack" | awk 'NF == 2 { print $2 }' | while IFS= read -r f; do
        mkdir -p "$1/$(dirname "$f")"
        "$zrdev" bfhp get "$pack" "$f" "$1/$f" > /dev/null
    done
}
# The attributes of an XML file, one name="value" a line, sorted.
attributes() { tr -d '\r' < "$1" | grep -v '^<?xml' | grep -o '[A-Za-z_]*="[^"]*"' | LC_ALL=C sort; }
# The 8 hex digits of a player's relation toward another in its "relations" attribute.
relation() { attributes "$1" | sed -n 's/^relations="\(.*\)"$/\1/p' | cut -c$((8 * $2 + 1))-$((8 * $2 + 8)); }

run edit "$tmp/edit.txt" saved.bmp Lanternvale
cp "$tmp/edit/adventure.bmp" "$(dirname "$1")/zr_editor_maps_shot.bmp"
unpack "$tmp/game"
saved="$tmp/game"

# Untouched: the demo map's objects and grids, the conversation, the sequences.
(cd "$game" && find Conversations sequences Maps/Lanternvale -type f ! -name map.xml) | while IFS= read -r f; do
    cmp -s "$saved/$f" "$game/$f" || fail "$f changed"
done
# Rewritten: each differs from the demo's only in what the run set.
changes() { diff <(attributes "$game/$1") <(attributes "$saved/$1") | grep '^[<>]' || true; }
[ "$(changes game.xml)" = $'< last_edited_map="Lanternvale"\n> last_edited_map="1"' ] ||
    { changes game.xml; fail "game.xml: more changed than the map being edited"; }
# The demo map's map.xml is written again when another map becomes current, byte for byte.
cmp -s "$saved/Maps/Lanternvale/map.xml" "$game/Maps/Lanternvale/map.xml" ||
    { changes Maps/Lanternvale/map.xml; fail "the demo map's map.xml changed"; }
[ "$(changes player0.xml | grep -vc relations)" = 0 ] || { changes player0.xml; fail "player0.xml: more changed than the relations"; }

# The new map under its new name, beside the demo's.
"$zrdev" scenario check --root "$tmp/data" "$saved" > "$tmp/check.txt" 2>&1 || { cat "$tmp/check.txt"; fail "scenario check failed"; }
grep -qF "game game: 1 global conversation(s), 2 map(s)" "$tmp/check.txt" || { cat "$tmp/check.txt"; fail "the pack does not hold two maps"; }
grep -q '^map 1: 2 sequence(s)' "$tmp/check.txt" || { cat "$tmp/check.txt"; fail "the new map 1 is not read"; }
attributes "$saved/Maps/1/map.xml" | grep -x 'name="1st Marsh road"' > /dev/null || { cat "$saved/Maps/1/map.xml"; fail "the new map is not renamed"; }
attributes "$saved/Maps/1/map.xml" | grep -x 'displayname="New map"' > /dev/null || fail "the new map's display name changed"

# Aldric (0) and Player 2 (1) allies, both ways; no other relation of Aldric's changed.
[ "$(relation "$saved/player0.xml" 1)" = 00000001 ] || fail "Aldric is not allied to Player 2: $(relation "$saved/player0.xml" 1)"
[ "$(relation "$saved/player1.xml" 0)" = 00000001 ] || fail "Player 2 is not allied to Aldric: $(relation "$saved/player1.xml" 0)"
for i in 0 $(seq 2 15); do
    [ "$(relation "$saved/player0.xml" $i)" = "$(relation "$game/player0.xml" $i)" ] || fail "Aldric's relation to $i changed"
done

# The global map: 640 x 480, 16 bits, the picture's lower colour (224, 128, 32) in 5-5-5 at the
# bottom left (dithering may take one step off a channel).
map="$saved/global_map.bmp"
[ -s "$map" ] || fail "no global_map.bmp in the pack"
read -r width height < <(od -An -t d4 -j 18 -N 8 "$map")
[ "$width" = 640 ] && [ "${height#-}" = 480 ] || fail "global_map.bmp is $width x $height"
[ "$(od -An -t u2 -j 28 -N 2 "$map" | tr -d ' ')" = 16 ] || fail "global_map.bmp is not 16-bit"
offset=$(od -An -t u4 -j 10 -N 4 "$map" | tr -d ' ')
line=$(( height < 0 ? 479 : 0 ))
pixel=$(od -An -t u2 -j $((offset + line * 1280)) -N 2 "$map" | tr -d ' ')
r=$(((pixel >> 10) & 31)) g=$(((pixel >> 5) & 31)) b=$((pixel & 31))
near() { [ $(($1 - $2)) -ge -1 ] && [ $(($1 - $2)) -le 1 ]; }
near $r 28 && near $g 16 && near $b 4 || fail "global_map.bmp bottom left is ($r, $g, $b), not about (28, 16, 4)"

# Reopened: the editor opens the map last edited, the new one, and not a byte of the pack changes.
before=$(cksum < "$pack")
run reopen "$src/tests/fixtures/input/editor_maps_reopen.txt" relations.bmp 1
[ "$(cksum < "$pack")" = "$before" ] || fail "reopening changed the pack"
cp "$tmp/reopen/maps.bmp" "$(dirname "$1")/zr_editor_maps_reopen_shot.bmp"
echo "zr -edit: a new map made current and renamed, two players allied and a global map imported in the demo adventure, saved and read back; pictures: $(dirname "$1")/zr_editor_maps_shot.bmp, $(dirname "$1")/zr_editor_maps_reopen_shot.bmp"
