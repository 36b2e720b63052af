#!/usr/bin/env bash
# zr's zoom map from the keyboard (tests/fixtures/input/zoom_map.txt): a tap of Space opens the
# whole-map picture and it stays, a second tap closes it, Space held for a second shows it until
# release and the view comes back where it was. Checked on the screenshots: the open map covers
# nearly the whole screen, the view after the hold is the view before it (only the animation
# differs). Under SDL's dummy driver, and on a real X display (Xvfb) when xvfb-run is installed.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The share of pixels two 16-bit BMP files of one size differ in, in percent.
differ() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
def pixels(f):
    d = open(f, 'rb').read()
    return d[struct.unpack_from('<I', d, 10)[0]:]
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
n = min(len(a), len(b)) // 2
print(sum(1 for i in range(0, 2 * n, 2) if a[i:i + 2] != b[i:i + 2]) * 100 // n)
PY
}

run() {
    local name="$1"
    shift
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 60 --input-script "$src/tests/fixtures/input/zoom_map.txt" \
            "$src/content" > "$tmp/$name.txt" 2>&1) ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$tmp/$name.txt"; then echo "the script did not finish ($name)" >&2; exit 1; fi
    local d="$tmp/$name"
    for s in before tap closed held after; do
        [ -s "$d/zoom_$s.bmp" ] || { echo "no picture zoom_$s ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    done
    local tap held after closed
    tap=$(differ "$d/zoom_before.bmp" "$d/zoom_tap.bmp")
    held=$(differ "$d/zoom_before.bmp" "$d/zoom_held.bmp")
    closed=$(differ "$d/zoom_before.bmp" "$d/zoom_closed.bmp")
    after=$(differ "$d/zoom_before.bmp" "$d/zoom_after.bmp")
    (( tap >= 80 && held >= 80 )) || { echo "the zoom map did not show ($name): tap $tap% held $held%" >&2; exit 1; }
    (( closed <= 30 && after <= 30 )) || { echo "the view did not come back ($name): closed $closed% after $after%" >&2; exit 1; }
    grep -q "Can't load required" "$tmp/$name.txt" && { echo "the zoom map's template or constants are missing ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    echo "$name: tap $tap%, held $held%, closed $closed%, after $after% of the pixels differ from before"
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
    run xvfb timeout 180 "$xvfb_run" -s "-screen 0 1024x768x24" 
else
    echo "xvfb-run is not installed: the X display half is skipped"
fi
