#!/usr/bin/env bash
# zr -edit on the blank new scenario with the scripted input of tests/fixtures/input/editor_blank.txt:
# a flat meadow where nothing moves, so the view draws no frame while the pointer moves. A block
# of soldiers and a town hall for player 1 and a block for player 2 are placed where the pointer
# points, player 1's town hall is selected, dragged down and deleted. Checked on the pictures:
# each placement stands where it was made, the selection marks the town hall, the dragged town
# hall leaves its old place for the new one, and the deleted one leaves the meadow bare while
# the soldiers stay; a second town hall beside the first is refused with its reason on the
# status line (and in the log), and the player list, once chosen from, leaves the panel as it
# was. Under Xvfb (skipped when xvfb-run is not installed).
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export ZR_TEST_LIB="$src/tools/zrdev/tests/lib"
cp -r "$src/content" "$tmp/data"
if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
    exit 0
fi
home="$tmp/home"
mkdir -p "$home/tarnquill"
(cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
    ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 \
    timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24" sh -c '
        "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
        pid=$!
        for i in $(seq 1 400); do [ -s deleted.bmp ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.5; done
        sleep 2
        kill -TERM $pid 2>/dev/null || true
        wait $pid || true' "$zr" "$src/tests/fixtures/input/editor_blank.txt" "$tmp/data") ||
    { echo "zr -edit failed:"; cat "$home/out.txt"; exit 1; } >&2
grep -q "Editing packs/emptyscn, map 1" "$home/out.txt" || { echo "the blank scenario was not edited"; cat "$home/out.txt"; exit 1; } >&2
if grep -q "AddressSanitizer\|runtime error" "$home/out.txt"; then cat "$home/out.txt" >&2; exit 1; fi
grep -q "Editor: GTownhall not placed at .*: Building is too near to existing settlement" "$home/out.txt" ||
    { echo "the refused town hall was not logged"; cat "$home/out.txt"; exit 1; } >&2
for p in start p1_block p1_hall p1_refused p2_chosen p2_block selected moved deleted; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/out.txt"; exit 1; } >&2
done

python3 - "$home" <<'PY'
import os, sys

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, load

home = sys.argv[1]
pic = {n: load(f"{home}/{n}.bmp") for n in ("start", "p1_block", "p1_hall", "p1_refused", "p2_chosen", "p2_block",
                                            "selected", "moved", "deleted")}
block1 = (380, 575, 560, 630)  # player 1's soldiers, dragged at y 620
hall = (360, 120, 480, 200)    # player 1's town hall, clicked at (420, 200)
block2 = (620, 435, 800, 490)  # player 2's soldiers, dragged at y 480
moved = (440, 250, 560, 350)   # the town hall dragged to (500, 350)
status = (322, 682, 600, 700)  # the status line, right of the map tools dialog
players = (94, 197, 240, 252)  # the panel under the dropped player list
checks = [
    ("player 1's block stands where dragged", "start", "p1_block", block1, 0.2, 1),
    ("player 1's town hall stands where clicked", "p1_block", "p1_hall", hall, 0.3, 1),
    ("the refused town hall's reason shows on the status line", "p1_hall", "p1_refused", status, 0.03, 1),
    ("the closed player list leaves the panel as it was", "p1_hall", "p2_chosen", players, 0, 0.01),
    ("player 2's block stands where dragged", "start", "p2_block", block2, 0.2, 1),
    ("the town hall is still there with the dialog closed", "start", "p2_block", hall, 0.3, 1),
    ("the selection marks the town hall", "p2_block", "selected", (340, 110, 500, 215), 0.002, 0.3),
    ("the dragged town hall left its place", "start", "moved", hall, 0, 0.05),
    ("and stands where it was dropped", "start", "moved", moved, 0.3, 1),
    ("the deleted town hall is gone", "start", "deleted", moved, 0, 0.05),
    ("the soldiers stay", "start", "deleted", block1, 0.2, 1),
    ("both blocks stay", "start", "deleted", block2, 0.2, 1),
]
check_shares(pic, checks)
PY
cp "$home/moved.bmp" "$(dirname "$zr")/zr_editor_blank_shot.bmp"
cp "$home/p1_refused.bmp" "$(dirname "$zr")/zr_editor_blank_refused_shot.bmp"
echo "zr -edit on the blank scenario: blocks for players 1 and 2 and a town hall placed, shown, selected, moved and deleted;" \
    "a second town hall refused with its reason on the status line;" \
    "pictures: $(dirname "$zr")/zr_editor_blank_shot.bmp, $(dirname "$zr")/zr_editor_blank_refused_shot.bmp"
