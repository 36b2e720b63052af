#!/usr/bin/env bash
# zr holds each arrow key in turn (tests/fixtures/input/view_edges.txt) until the view has gone
# as far as it goes: west, north, east, then south. The view stops at the map's edges: in each
# picture the view's outermost columns and rows on the edges it reached show the map (terrain),
# not the empty colour beyond it nor black. Under SDL's dummy driver, and on a real X display
# (Xvfb, 1280 x 1024) when xvfb-run is installed; the four pictures of that run are left as
# build/test/zr_view_edge_{west,north,east,south}.bmp for a person to look at.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The share of the pixels (in percent) along the view's outer lines of the named sides that are
# black or the empty colour beyond the map. The view lies between the upper bar (80 pixels) and
# the lower bar (54).
void_share() {
    python3 - "$src/tools/zrdev/tests/lib" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import bmp_pixels, struct
path, sides = sys.argv[2], sys.argv[3:]
pixel = bmp_pixels.load(path)
d = open(path, "rb").read()
w, h = struct.unpack("<ii", d[18:26])
h = abs(h)
top, bottom = 80, h - 55
void = {(0, 0, 0), (56, 80, 80)}  # black, and 0x1D4A beyond the map
points = []
for s in sides:
    for k in range(3):  # the three outermost lines
        if s == "west": points += [(k, y) for y in range(top, bottom, 3)]
        if s == "east": points += [(w - 1 - k, y) for y in range(top, bottom, 3)]
        if s == "north": points += [(x, top + k) for x in range(0, w, 3)]
        if s == "south": points += [(x, bottom - k) for x in range(0, w, 3)]
print(sum(1 for p in points if pixel(*p) in void) * 100 // len(points))
PY
}

run() {
    local name="$1"
    shift
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 230 --input-script "$src/tests/fixtures/input/view_edges.txt" \
            "$src/content" > "$tmp/$name.txt" 2>&1) ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$tmp/$name.txt"; then echo "the script did not finish ($name)" >&2; exit 1; fi
    local d="$tmp/$name" share
    for check in "west:west" "north:west north" "east:north east" "south:east south"; do
        local shot="${check%%:*}" sides="${check#*:}"
        [ -s "$d/edge_$shot.bmp" ] || { echo "no picture edge_$shot ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
        # shellcheck disable=SC2086
        share=$(void_share "$d/edge_$shot.bmp" $sides)
        echo "$name: edge_$shot.bmp: $share% of the outer lines ($sides) show nothing of the map"
        (( share <= 2 )) || { echo "the view left the map ($name, $shot)" >&2; exit 1; }
    done
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
    run x11 env SDL_VIDEODRIVER=x11 timeout 400 "$xvfb_run" -s "-screen 0 1280x1024x24"
    for s in west north east south; do cp "$tmp/x11/edge_$s.bmp" "$(dirname "$1")/zr_view_edge_$s.bmp"; done
    echo "pictures: $(dirname "$1")/zr_view_edge_{west,north,east,south}.bmp"
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run under X is skipped"
fi
