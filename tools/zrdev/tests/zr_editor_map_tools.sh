#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_map_tools.txt: the map tools
# dialog stands at the left of the editor with its tree ("Tools" open, "Edit objects" chosen);
# clicks open the Height and Terrains groups, Fold folds the dialog down to its settings panel and
# unfolds it again, Close hides it and the command bar's Map tools button shows it again. Checked
# on the pictures: the tree's background at a point below the folded dialog, and the tree grown by
# the opened groups. Under Xvfb when xvfb-run is installed, else under SDL's dummy video driver.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap "rm -rf \"$tmp\"" EXIT
cp -r "$src/content" "$tmp/data"

wrap=(env SDL_VIDEODRIVER=dummy)
if command -v xvfb-run > /dev/null; then
    wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): running under the dummy driver"
fi

home="$tmp/home"
mkdir -p "$home/tarnquill"
(cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
    ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
        "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
        pid=$!
        for i in $(seq 1 300); do [ -s shown.bmp ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.5; done
        sleep 2
        kill -TERM $pid 2>/dev/null || true
        wait $pid' "$zr" "$src/tests/fixtures/input/editor_map_tools.txt" "$tmp/data") ||
    { echo "zr -edit failed:"; cat "$home/out.txt"; exit 1; } >&2
grep -q "Editing packs/emptyscn, map 1" "$home/out.txt" || { echo "the empty scenario was not edited"; cat "$home/out.txt"; exit 1; } >&2
for p in open expanded folded unfolded closed shown; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/out.txt"; exit 1; } >&2
done

python3 - "$home" "$src/tools/zrdev/tests/lib" <<'PY'
import struct, sys

sys.path.insert(0, sys.argv[-1])
from bmp_pixels import load

def tree_background(p, x, y):
    r, g, b = p(x, y)
    return r > 200 and g > 200 and b > 180

def rows_with_text(p, x0, x1, y0, y1):
    # Rows of the tree holding dark (text) pixels.
    return sum(1 for y in range(y0, y1) if any(sum(p(x, y)) < 200 for x in range(x0, x1)))

home = sys.argv[1]
pic = {n: load(f"{home}/{n}.bmp") for n in ("open", "expanded", "folded", "unfolded", "closed", "shown")}
low = (150, 600)  # inside the tree, below the folded dialog
expect = {"open": True, "expanded": True, "folded": False, "unfolded": True, "closed": False, "shown": True}
for name, shown in expect.items():
    if tree_background(pic[name], *low) != shown:
        sys.exit(f"{name}.bmp: the tree is {'missing' if shown else 'still there'} at {low}: {pic[name](*low)}")
grown = rows_with_text(pic["expanded"], 30, 200, 296, 660)
before = rows_with_text(pic["open"], 30, 200, 296, 660)
if grown <= before:
    sys.exit(f"opening Height and Terrains did not grow the tree ({before} -> {grown} text rows)")
PY
cp "$home/expanded.bmp" "$(dirname "$1")/zr_editor_map_tools_shot.bmp"
echo "zr -edit: the map tools dialog opened its groups, folded, unfolded, hid and came back; picture: $(dirname "$1")/zr_editor_map_tools_shot.bmp"
