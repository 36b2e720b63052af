#!/usr/bin/env bash
# zr's upper bar over Fordvale (tests/fixtures/input/hero_army.txt): the hero Aldric leads his
# escort from the map's opening, so with him selected the army row (beside the portrait, where a
# building's queue row also lies) shows his and his soldiers' icons; with one of the soldiers
# selected alone the row is empty. Under SDL's dummy driver.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zr_hero_army.sh: $*" >&2; exit 1; }
(cd "$tmp" && XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" timeout 300 "$zr" --game --frame-ms 50 --ticks 30 \
    --input-script "$src/tests/fixtures/input/hero_army.txt" "$src/content" > "$tmp/out.txt" 2>&1) ||
    fail "zr failed: $(tail -5 "$tmp/out.txt")"
grep -q "ended before the input script" "$tmp/out.txt" && fail "the script did not finish"
for f in hero soldier; do [ -s "$tmp/$f.bmp" ] || fail "no picture $f"; done
python3 - "$tmp" <<'PY'
import struct, sys
home = sys.argv[1]

def load(path):
    d = open(path, "rb").read()
    off, = struct.unpack_from("<I", d, 10)
    w, h = struct.unpack_from("<ii", d, 18)
    bpp, = struct.unpack_from("<H", d, 28)
    stride = (w * bpp // 8 + 3) & ~3
    def pixel(x, y):
        row = (abs(h) - 1 - y) if h > 0 else y
        at = off + row * stride + x * bpp // 8
        return d[at:at + bpp // 8]
    return pixel

hero, soldier = load(f"{home}/hero.bmp"), load(f"{home}/soldier.bmp")
# The army row's first icons (its place on the bar: x 440..839, y 34..73).
points = [(x, y) for y in range(36, 72, 2) for x in range(442, 600, 2)]
changed = sum(1 for x, y in points if hero(x, y) != soldier(x, y)) / len(points)
print(f"the army row differs in {changed:.0%} of its first icons")
if changed < 0.2:
    sys.exit("zr_hero_army.sh: the army row shows nothing for the hero")
PY
echo "zr: the hero's army row shows him and his escort"
