#!/usr/bin/env bash
# The developers' path finder test window, end to end (tests/fixtures/input/pathfinder_test.txt)
# on a copy of the demo data whose Config.ini turns the chat line's "/" statements on, with the
# log on the debugger output (ZR_DEBUG_OUTPUT): "/pfd" opens the window with the map's areas picture at (256, 0); a press on one tile
# and a release on another draw both finders' routes over the picture (yellow under green) and
# log "Pathlen: L1/L2 (+D)"; "/testpf" logs both statistics blocks. The view stays drawn through
# the window outside its picture. Under SDL's dummy driver, and on a real X display (Xvfb) when
# xvfb-run is installed.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cp -rs "$src/content" "$tmp/data"
rm "$tmp/data/Config.ini"
sed -e 's/^DevPrompt=.*/DevPrompt=1/' "$src/content/Config.ini" > "$tmp/data/Config.ini"

# Pixels of a BMP: "x y" pairs in, "rrggbb" lines out.
pixels() {
    python3 - "$@" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
off, w, h, bpp = struct.unpack_from('<I', d, 10)[0], struct.unpack_from('<i', d, 18)[0], struct.unpack_from('<i', d, 22)[0], struct.unpack_from('<H', d, 28)[0]
stride = (w * bpp // 8 + 3) & ~3
def px(x, y):
    row = abs(h) - 1 - y if h > 0 else y
    o = off + row * stride + x * bpp // 8
    if bpp == 16:
        v = d[o] | d[o + 1] << 8
        return ((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3
    return d[o + 2], d[o + 1], d[o]
args = sys.argv[2:]
for i in range(0, len(args), 2):
    print('%02x%02x%02x' % px(int(args[i]), int(args[i + 1])))
PY
}

check() {
    local kind="$1"
    shift
    mkdir -p "$tmp/$kind"
    (cd "$tmp/$kind" &&
        XDG_RUNTIME_DIR="$tmp/$kind" XDG_DATA_HOME="$tmp/$kind" XDG_CONFIG_HOME="$tmp/$kind" SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 150 \
            --input-script "$src/tests/fixtures/input/pathfinder_test.txt" "$tmp/data" > "$tmp/$kind.txt" 2>&1) ||
        { echo "zr ($kind) failed:"; cat "$tmp/$kind.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$tmp/$kind.txt"; then echo "the script did not finish ($kind)" >&2; exit 1; fi
    local log="$tmp/$kind.txt"
    grep -Eq 'Pathlen: [0-9]+/[0-9]+ \(\+-?[0-9]+\)' "$log" || { echo "no Pathlen line ($kind):"; cat "$log"; exit 1; } >&2
    grep -q 'Pathlen: 1000000000/' "$log" && { echo "the test finder missed a reachable end ($kind)"; exit 1; } >&2
    for line in '\*\*\* Short (<500) path stats \*\*\*' '\*\*\* Long (>500) path stats \*\*\*'; do
        grep -q "$line" "$log" || { echo "no statistics block ($kind):"; cat "$log"; exit 1; } >&2
    done
    [ "$(grep -c 'Deviation (avg/max): [0-9]*/[0-9]*' "$log")" = 2 ] || { echo "expected two deviation lines ($kind)"; cat "$log"; exit 1; } >&2

    # The areas picture sits at (256, 0), one pixel per tile; the routes run between the two
    # clicked tiles (20, 20) and (100, 60): somewhere on the straight line between them lies a
    # route pixel, green (the game's finder) or yellow (the window's own).
    local open="$tmp/$kind/pfd_open.bmp" routes="$tmp/$kind/pfd_routes.bmp"
    [ -s "$open" ] && [ -s "$routes" ] || { echo "no pictures ($kind)"; exit 1; } >&2
    local args=() x y
    for i in $(seq 0 40); do
        x=$((276 + i * 2)); y=$((20 + i))
        args+=("$x" "$y" "$x" "$((y - 1))" "$x" "$((y + 1))")
    done
    local seen
    seen="$(pixels "$routes" "${args[@]}")"
    grep -Eq '^(20f820|f8f800|20ff20|ffff00)$' <<< "$seen" || { echo "no route on the areas picture ($kind)" >&2; exit 1; }
    # Outside its picture the window shows the view: the chat line, open while "/pfd" was typed,
    # is gone once the window is there.
    [ "$(pixels "$tmp/$kind/pfd_typed.bmp" 320 330)" != "$(pixels "$open" 320 330)" ] ||
        { echo "the view is not drawn through the window ($kind)" >&2; exit 1; }
    echo "$kind: $(grep -o 'Pathlen: .*' "$log" | head -n 1); both statistics blocks logged; routes drawn"
}

SDL_VIDEODRIVER=dummy check dummy env
if command -v xvfb-run > /dev/null; then
    check xvfb timeout 180 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "xvfb-run is not installed: the X display half is skipped"
fi
