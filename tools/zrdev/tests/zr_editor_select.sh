#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_select.txt on a copy of the demo
# scenario: a rectangle selects the three guards, a Ctrl drag copies them onto the field, the gate
# dropped on the river goes back, the town hall is deleted answering Yes in the question's message
# box (the script goes on inside the box's loop), and the Save button writes the pack. A second
# run (editor_reopen.txt) opens the saved pack again. Checked: the saved "map.obj.xml" (the
# copies, no Greenholm, no selection mark 0x10000 in any object's flags), the pictures of both
# runs, and that neither run asked to save at closing. Under Xvfb (skipped when xvfb-run is not
# installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

run() { editor_run "$@"; }

before=$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")
run "$src/tests/fixtures/input/editor_select.txt" edit.txt
for p in start selected copied gate_on_water gate_back question deleted saving; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/edit.txt"; exit 1; } >&2
done
grep -q "Editor: Do you realy want to delete this townhall and the whole settlement?" "$home/edit.txt" ||
    { echo "the town hall question was not asked"; cat "$home/edit.txt"; exit 1; } >&2
[ "$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")" != "$before" ] || { echo "the pack was not saved" >&2; exit 1; }
"$zrdev" bfhp get "$tmp/data/Scenarios/Fixture.bfhp" Maps/Fordvale/map.obj.xml "$tmp/map.obj.xml"

run "$src/tests/fixtures/input/editor_reopen.txt" reopen.txt
[ -s "$home/reopened.bmp" ] || { echo "no picture reopened.bmp"; cat "$home/reopen.txt"; exit 1; } >&2

python3 - "$home" "$tmp/map.obj.xml" <<'PY'
import os, re, struct, sys

home, objects = sys.argv[1], open(sys.argv[2]).read()

# The saved objects: the guards' copies, Greenholm gone with every building of it, no mark.
classes = re.findall(r'class="(\w+)"', objects)
count = {c: classes.count(c) for c in set(classes)}
want = {"Soldier": 8, "Archer": 3, "GTownhall": 0, "House": 3, "Gate": 1, "Tower": 1, "Barracks": 1, "RTownhall": 1}
for c, n in want.items():
    if count.get(c, 0) != n:
        sys.exit(f"map.obj.xml holds {count.get(c, 0)} {c}, not {n}: {count}")
if 'name="Greenholm"' in objects:
    sys.exit("map.obj.xml still holds the settlement Greenholm")
marked = [f for f in re.findall(r'\bflags="(0x[0-9A-Fa-f]+|\d+)"', objects) if int(f, 0) & 0x10000]
if marked:
    sys.exit(f"map.obj.xml writes the selection mark: flags {marked}")
# The copies stand on the field below the guards (moved about 283 map units down).
ys = [int(y) for c, y in re.findall(r'class="(Soldier|Archer)"[^/]*?\by="(\d+)"', objects, re.S)]
if sum(1 for y in ys if 760 <= y <= 950) != 3:
    sys.exit(f"the copies are not on the field: the guards' rows {ys}")

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, differing_share, load

def grass(p):
    r, g, b = p
    return g > r + 30 and g > b + 30

def differs(a, b, x0, y0, x1, y1):
    # Pixels of the box that are not the same in both pictures.
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if a(x, y) != b(x, y))

def share(a, b, box):
    return differing_share(pic[a], pic[b], box)

pic = {n: load(f"{home}/{n}.bmp") for n in
       ("start", "selected", "copied", "gate_on_water", "gate_back", "question", "deleted", "saving", "reopened")}
hall = (395, 160, 500, 260)      # Greenholm's town hall
copies = (540, 490, 640, 580)    # the field below the guards
gate = (805, 355, 835, 395)      # the gate's lower half
river = (915, 355, 945, 395)    # where the gate was dropped
box = (430, 405, 690, 445)       # inside the question's message box, clear of Greenholm
land = (0, 85, 770, 680)         # the map left of the coast (the water moves), above the status line
hero = (286, 117, 316, 133)      # the hero's feet, where his selection ring is drawn
checks = [
    ("the copies stand on the field", "start", "copied", copies, 0.1, 1),
    ("the gate is dragged off its place", "start", "gate_on_water", gate, 0.3, 1),
    ("the gate is dragged onto the river", "start", "gate_on_water", river, 0.3, 1),
    ("the gate is back in its place", "start", "gate_back", gate, 0, 0.05),
    ("the question box is shown", "gate_back", "question", box, 0.5, 1),
    ("the town hall is deleted", "start", "deleted", hall, 0.3, 1),
    ("the hero is selected while the pack is saved", "deleted", "saving", hero, 0.05, 1),
    ("the box is gone", "gate_back", "deleted", box, 0, 0.05),
    ("the reopened pack has the copies", "start", "reopened", copies, 0.1, 1),
    ("the reopened pack has no town hall", "deleted", "reopened", hall, 0, 0.02),
    ("the reopened pack looks as it was saved", "deleted", "reopened", land, 0, 0.02),
]
check_shares(pic, checks)
PY
cp "$home/question.bmp" "$(dirname "$zrdev")/zr_editor_select_question.bmp"
cp "$home/reopened.bmp" "$(dirname "$zrdev")/zr_editor_select_reopened.bmp"
echo "zr -edit: rectangle, Ctrl copy, water drop, town hall deletion and save checked on the reopened pack;" \
    "pictures: $(dirname "$zrdev")/zr_editor_select_question.bmp, zr_editor_select_reopened.bmp"
