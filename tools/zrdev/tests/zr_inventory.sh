#!/usr/bin/env bash
# zr shows the items of the selection in the upper bar's inventory row: with nothing selected the
# row is empty; with the hero selected the row's first cell shows the potion's own picture
# (assets/items/potion.bmp, loaded with the item types through the shared bitmaps). The row
# starts at x 850, y 34; its cells are 40 wide and the 32-pixel picture is centred in the first.
# Under SDL's dummy video driver, whose window is 1024 x 768 and 5-5-5 like the picture.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "zr_inventory.sh: $*" >&2; exit 1; }

# The bytes of the pixel (x, y) of a BMP, in hex.
pixel() {
    local f="$1" x="$2" y="$3"
    local off w h bpp bytes row r
    off=$(od -An -tu4 -j10 -N4 "$f" | tr -d ' ')
    w=$(od -An -td4 -j18 -N4 "$f" | tr -d ' ')
    h=$(od -An -td4 -j22 -N4 "$f" | tr -d ' ')
    bpp=$(od -An -tu2 -j28 -N2 "$f" | tr -d ' ')
    bytes=$((bpp / 8))
    row=$(((w * bytes + 3) / 4 * 4))
    if ((h > 0)); then r=$((h - 1 - y)); else r=$y; fi
    od -An -tx1 -j$((off + r * row + x * bytes)) -N$bytes "$f" | tr -d ' \n'
}

(cd "$tmp" &&
    XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$zr" --game --frame-ms 50 --ticks 20 --input-script "$src/tests/fixtures/input/inventory_potion.txt" \
        "$src/content" > "$tmp/out.txt" 2>&1) || { echo "zr failed:"; cat "$tmp/out.txt"; exit 1; } >&2
for f in inventory_empty inventory_hero; do [ -s "$tmp/$f.bmp" ] || fail "no $f picture"; done
grep -q "can't load Item image" "$tmp/out.txt" && fail "an item picture did not load"
# The flask's body at (8, 16) of the picture lands at (850 + 4 + 8, 34 + 16).
want=$(pixel "$src/content/assets/items/potion.bmp" 8 16)
[ "$(pixel "$tmp/inventory_hero.bmp" 862 50)" = "$want" ] || fail "the hero's potion is not shown in the inventory row"
[ "$(pixel "$tmp/inventory_empty.bmp" 862 50)" != "$want" ] || fail "the inventory row shows a potion with nothing selected"
echo "zr inventory: ok"
