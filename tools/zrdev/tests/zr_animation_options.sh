#!/usr/bin/env bash
# The animation options take effect in a running game (tests/fixtures/input/animation_options.txt):
# two pictures of the demo 400 ms apart while the water moves, then "No object animations" and
# "No water animation" checked in the options dialog of the game menu, and two more pictures
# 400 ms apart. The view's pixels change far less between the second pair (only the walking units
# move) than between the first, and the options were stored. Under SDL's dummy driver, and on a
# real X display (Xvfb) when xvfb-run is installed; the pictures of that run are left as
# build/test/zr_anim_{moving,still}_{1,2}.bmp for a person to look at.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The share (per mille) of the view's pixels (between the bars) that differ between two pictures.
differ() {
    python3 - "$src/tools/zrdev/tests/lib" "$1" "$2" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import bmp_pixels
a, b = bmp_pixels.load(sys.argv[2]), bmp_pixels.load(sys.argv[3])
points = [(x, y) for y in range(80, 768 - 54, 2) for x in range(0, 1024, 2)]
print(sum(1 for p in points if a(*p) != b(*p)) * 1000 // len(points))
PY
}

run() {
    local name="$1"
    shift
    local d="$tmp/$name"
    mkdir -p "$d"
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d" XDG_DATA_HOME="$d" XDG_CONFIG_HOME="$d" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 50 --input-script "$src/tests/fixtures/input/animation_options.txt" \
            "$src/content" > "$tmp/$name.txt" 2>&1) ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$tmp/$name.txt"; then echo "the script did not finish ($name)" >&2; exit 1; fi
    for s in moving_1 moving_2 options still_1 still_2; do
        [ -s "$d/anim_$s.bmp" ] || { echo "no picture anim_$s ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    done
    local moving still
    moving=$(differ "$d/anim_moving_1.bmp" "$d/anim_moving_2.bmp")
    still=$(differ "$d/anim_still_1.bmp" "$d/anim_still_2.bmp")
    echo "$name: $moving per mille of the view changed while animated, $still with the animations off"
    (( moving >= 20 )) || { echo "the water did not move before ($name)" >&2; exit 1; }
    (( still * 4 <= moving )) || { echo "the animations went on after the options turned them off ($name)" >&2; exit 1; }
    local ini
    ini=$(find "$d" -name zrSettings.ini -print -quit)
    grep -q "^NoObjectAnimations=1" "$ini" && grep -q "^NoWaterAnimation=1" "$ini" ||
        { echo "the options were not stored ($name)"; cat "$ini"; exit 1; } >&2
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
    run x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
    for s in moving_1 moving_2 still_1 still_2; do cp "$tmp/x11/anim_$s.bmp" "$(dirname "$1")/zr_anim_$s.bmp"; done
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run under X is skipped"
fi
