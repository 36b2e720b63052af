#!/usr/bin/env bash
# Failures name the file really at fault: each row breaks one file of the data (a map grid, a map's
# object file, a random map's settlement templates or template picture, a replay, a BMP picture)
# and wants the exit code and one line of stderr that names that file, says what is wrong in
# words (with the line where there is one) and ends with the error name in parentheses.
set -euo pipefail
zrdev="$1"
repo="$2"
content="$repo/content"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
export XDG_DATA_HOME="$tmp/user/data" XDG_CONFIG_HOME="$tmp/user/config" XDG_RUNTIME_DIR="$tmp/user/run"
mkdir -p "$XDG_RUNTIME_DIR"
failures=0

# row RC "WORD ~ WORD ..." [!"WORD"] COMMAND...: the command exits RC and one line of its stderr
# holds every word; with "!WORD" as third argument no line of stderr may hold WORD.
row() {
  local want="$1" words="$2" never=""
  shift 2
  if [ "${1:0:1}" = "!" ]; then never="${1:1}"; shift; fi
  local rc=0
  "$@" > out.txt 2> err.txt < /dev/null || rc=$?
  local problem=""
  [ "$rc" = "$want" ] || problem="exit $rc, not $want"
  if [ -z "$problem" ]; then
    local lines word
    lines="$(cat err.txt)"
    IFS='~' read -ra list <<< "$words"
    for word in "${list[@]}"; do
      word="$(sed 's/^ *//; s/ *$//' <<< "$word")"
      lines="$(grep -F -- "$word" <<< "$lines" || true)"
    done
    [ -n "$lines" ] || problem="no line of stderr holds all of: $words"
  fi
  if [ -z "$problem" ] && [ -n "$never" ] && grep -qF -- "$never" err.txt; then problem="stderr says $never"; fi
  if [ -n "$problem" ]; then
    echo "failures_named.sh: $* -- $problem; stderr:" >&2
    sed 's/^/  /' err.txt | head -n 20 >&2
    failures=$((failures + 1))
  fi
}

# shadow DIR PATH: DIR holds links to the content's entries, with real folders along PATH so that
# the file PATH can be replaced.
shadow() {
  local dst="$1" rel="$2" src="$content" head entry
  mkdir -p "$dst"
  while :; do
    head="${rel%%/*}"
    for entry in "$src"/*; do [ "$(basename "$entry")" = "$head" ] || ln -s "$entry" "$dst/"; done
    [ "$head" = "$rel" ] && break
    src="$src/$head" dst="$dst/$head" rel="${rel#*/}"
    mkdir -p "$dst"
  done
}

# ---- BMP pictures: one read, the others refused with their reason ----
python3 - <<'EOF'
import struct
def bmp(name, bits, compression, pixels, colours=0, height=2, width=2):
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, len(pixels), 0, 0, colours, 0)
    table = b''.join(struct.pack('<BBBB', i * 40, 255 - i * 40, i * 20, 0) for i in range(colours))
    head = b'BM' + struct.pack('<IHHI', 14 + 40 + len(table) + len(pixels), 0, 0, 14 + 40 + len(table))
    open(name, 'wb').write(head + info + table + pixels)
bmp('plain8.bmp', 8, 0, bytes([1, 2, 0, 0, 2, 1, 0, 0]), colours=4)
bmp('rle8.bmp', 8, 1, bytes([2, 1, 0, 0, 1, 2, 1, 3, 0, 0, 0, 1]), colours=4)
bmp('rle8bad.bmp', 8, 1, bytes([2, 9, 0, 0, 2, 1, 0, 1]), colours=4)
bmp('rle4.bmp', 4, 2, bytes([2, 0x11, 0, 0, 2, 0x11, 0, 1]), colours=4)
bmp('cut.bmp', 24, 0, bytes(5))
EOF
sheet=("$zrdev" image sheet --root "$tmp")
for f in plain8 rle8; do
  "${sheet[@]}" "$f.bmp" "$f-sheet.bmp" > out.txt 2> err.txt ||
    { echo "failures_named.sh: image sheet $f.bmp failed: $(cat err.txt)" >&2; failures=$((failures + 1)); }
  grep -q "8-bit, drawn as 15-bit" out.txt ||
    { echo "failures_named.sh: image sheet $f.bmp: $(cat out.txt)" >&2; failures=$((failures + 1)); }
done
row 1 "zrdev image: rle8bad.bmp: ~ colour 9 ~ 4 entries ~ (BMP_BADFILEFORMAT)" "${sheet[@]}" rle8bad.bmp o.bmp
row 1 "zrdev image: rle4.bmp: ~ 4 bits per pixel ~ (BMPBADTYPE)" "${sheet[@]}" rle4.bmp o.bmp
row 1 "zrdev image: cut.bmp: ~ cut short ~ (BMP_BADFILEFORMAT)" "${sheet[@]}" cut.bmp o.bmp

# ---- a random map: the settlement templates or the template's picture broken ----
random=("$zrdev" map random --template data/RandomMap/Continent.rm.xml --seed 5 --size 8192)
shadow cutobj data/random_map.obj.xml
head -c 300 "$content/data/random_map.obj.xml" > cutobj/data/random_map.obj.xml
row 1 "data/random_map.obj.xml: line ~ (EXPAT_" !"Continent.rm.xml" "${random[@]}" --root cutobj map1
shadow cutpic data/RandomMap/continent.bmp
head -c 4000 "$content/data/RandomMap/continent.bmp" > cutpic/data/RandomMap/continent.bmp
row 1 "continent.bmp: ~ cut short ~ (BMP_BADFILEFORMAT)" "${random[@]}" --root cutpic map2
shadow badxml data/RandomMap/Continent.rm.xml
sed '2s/$/ \&#;/' "$content/data/RandomMap/Continent.rm.xml" > badxml/data/RandomMap/Continent.rm.xml
row 1 "data/RandomMap/Continent.rm.xml: line 2, column ~ invalid token ~ (EXPAT_INVALID_TOKEN)" \
  !"EXPAT_INVALID_TOKEN (EXPAT" "${random[@]}" --root badxml map3

# ---- a map: its object file broken ----
mkdir -p infomap
for f in "$content"/games/Fordvale/Maps/Fordvale/*; do ln -s "$f" infomap/; done
rm infomap/map.obj.xml
head -c 500 "$content/games/Fordvale/Maps/Fordvale/map.obj.xml" > infomap/map.obj.xml
row 1 "zrdev map info: ~ infomap/map.obj.xml: line ~ (EXPAT_" "$zrdev" map info --root "$content" infomap

# ---- a game: a grid cut short, its map description missing ----
map=games/Fordvale/Maps/Fordvale
shadow cutgrid "$map/terrain.height.grid"
head -c 100 "$content/$map/terrain.height.grid" > "cutgrid/$map/terrain.height.grid"
row 1 "$map/terrain.height.grid: ~ grid ~ (" "$zrdev" game run --data cutgrid --ticks 3
shadow nomapxml "$map/map.xml"
row 1 "$map/map.xml ~ (FILENOTFOUND)" !"CurrentMap/" "$zrdev" game run --data nomapxml --ticks 3

# ---- a game folder: the one the settings name is missing, or holds no game.xml ----
for game in Nowhere Empty; do
  shadow "no$game" data/settings.xml
  sed "s#games/Fordvale#games/$game#" "$content/data/settings.xml" > "no$game/data/settings.xml"
done
rm noEmpty/games && mkdir noEmpty/games && mkdir noEmpty/games/Empty
row 1 "data/settings.xml ~ games/Nowhere: no such game folder ~ (FILENOTFOUND)" "$zrdev" game run --data noNowhere --ticks 3
row 1 "games/Empty/game.xml ~ (FILENOTFOUND)" !"CurrentGame/" "$zrdev" game run --data noEmpty --ticks 3

# ---- a replay: said under the command typed ----
printf 'not a replay at all' > junk.rpl
row 1 "zrdev replay: ~ junk.rpl" !"zrdev game:" "$zrdev" replay play --data "$content" junk.rpl
# A replay whose settings record names a class id nothing is registered under (as a flipped bit
# does): its damage is said with the offset, never as an unknown error.
"$zrdev" game run --data "$content" --ticks 20 --replay good.rpl > /dev/null
"$zrdev" lz unpack good.rpl good.raw
python3 -c "import sys; b = bytearray(open('good.raw', 'rb').read()); b[12:14] = bytes([10, 0]); open('badclass.rpl', 'wb').write(b)"
row 1 "zrdev replay: badclass.rpl: ~ unknown class id 10 at byte 12 ~ (INVALIDFORMAT)" !"Unknown error" \
  "$zrdev" replay play --data "$content" badclass.rpl

[ "$failures" = 0 ] || { echo "failures_named.sh: $failures rows failed" >&2; exit 1; }
echo ok
