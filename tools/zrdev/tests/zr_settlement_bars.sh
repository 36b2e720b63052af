#!/usr/bin/env bash
# zr's upper bar for a selected settlement building: after Greenholm's warriors, a click on the
# town hall shows the hall's own picture and the settlement's food and gold under its health; a
# click on the barracks shows the barracks' picture. Under SDL's dummy video driver.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

# The bytes of the pixels (x0..x1, y) of a BMP, in hex.
row() {
    local f="$1" x0="$2" x1="$3" y="$4"
    local off w h bpp bytes stride r
    off=$(od -An -tu4 -j10 -N4 "$f" | tr -d ' ')
    w=$(od -An -td4 -j18 -N4 "$f" | tr -d ' ')
    h=$(od -An -td4 -j22 -N4 "$f" | tr -d ' ')
    bpp=$(od -An -tu2 -j28 -N2 "$f" | tr -d ' ')
    bytes=$((bpp / 8))
    stride=$(((w * bytes + 3) / 4 * 4))
    if ((h > 0)); then r=$((h - 1 - y)); else r=$y; fi
    od -An -tx1 -j$((off + r * stride + x0 * bytes)) -N$(((x1 - x0 + 1) * bytes)) "$f" | tr -d ' \n'
}

(cd "$tmp" &&
    XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$zr" --game --frame-ms 50 --ticks 60 --objects-at 60 \
        --input-script "$src/tests/fixtures/input/settlement_bars.txt" "$src/content" > "$tmp/out.txt" 2>&1) ||
    { echo "zr failed:"; cat "$tmp/out.txt"; exit 1; } >&2
for f in settle_none settle_warriors settle_hall settle_barracks; do [ -s "$tmp/$f.bmp" ] || fail "no $f picture"; done
grep -q "Cannot load the interface bar" "$tmp/out.txt" && fail "a bar did not load"
# The thumbnail is 64 x 64 at (8, 6); its middle row tells the pictures apart.
thumb() { row "$tmp/$1.bmp" 8 71 38; }
[ "$(thumb settle_hall)" != "$(thumb settle_warriors)" ] || fail "the town hall keeps the warriors' picture"
[ "$(thumb settle_barracks)" != "$(thumb settle_hall)" ] || fail "the barracks shows the town hall's picture"
[ "$(thumb settle_hall)" != "$(thumb settle_none)" ] || fail "the town hall shows no picture"
# The food and gold texts lie at y 54..71 from x 84 and x 240; with nothing selected they are empty.
for y in 58 60 62 64 66; do
    [ "$(row "$tmp/settle_hall.bmp" 84 233 $y)" != "$(row "$tmp/settle_none.bmp" 84 233 $y)" ] && food=1
    [ "$(row "$tmp/settle_hall.bmp" 240 389 $y)" != "$(row "$tmp/settle_none.bmp" 240 389 $y)" ] && gold=1
done
[ -n "${food:-}" ] || fail "the town hall shows no food"
[ -n "${gold:-}" ] || fail "the town hall shows no gold"
[ -n "${KEEP:-}" ] && echo "pictures in $tmp"
echo "zr settlement bars: ok"
