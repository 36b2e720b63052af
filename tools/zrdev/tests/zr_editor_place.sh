#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_place.txt on a copy of the demo
# scenario: from the map tools dialog's tree a block of six soldiers is dragged out, a town hall
# founds a settlement and a house joins it, and a pair of caves is placed; the Save button writes
# the pack. A second run (editor_place_reopen.txt) opens the saved pack and saves it again as
# loaded. Checked on both saved "map.obj.xml": six soldiers more than the demo has, one new
# settlement holding the town hall and the house, two caves each in a settlement of its own and
# each naming the other's settlement as its destination; and that the pictures show the
# placements. Under Xvfb (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

run() { editor_run "$@"; }

"$zrdev" bfhp get "$tmp/data/Scenarios/Fixture.bfhp" Maps/Fordvale/map.obj.xml "$tmp/demo.obj.xml"
before=$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")
run "$src/tests/fixtures/input/editor_place.txt" place.txt
for p in start block hall house cave_waits caves placed unit_props unit_health; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/place.txt"; exit 1; } >&2
done
[ "$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")" != "$before" ] || { echo "the pack was not saved" >&2; exit 1; }
"$zrdev" bfhp get "$tmp/data/Scenarios/Fixture.bfhp" Maps/Fordvale/map.obj.xml "$tmp/placed.obj.xml"

saved=$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")
run "$src/tests/fixtures/input/editor_place_reopen.txt" reopen.txt
[ "$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")" != "$saved" ] || { echo "the reopened pack was not saved again" >&2; exit 1; }
[ -s "$home/reopened.bmp" ] || { echo "no picture reopened.bmp"; cat "$home/reopen.txt"; exit 1; } >&2
"$zrdev" bfhp get "$tmp/data/Scenarios/Fixture.bfhp" Maps/Fordvale/map.obj.xml "$tmp/reopened.obj.xml"

python3 - "$home" "$tmp/demo.obj.xml" "$tmp/placed.obj.xml" "$tmp/reopened.obj.xml" <<'PY'
import os, re, struct, sys

home, demo_path = sys.argv[1], sys.argv[2]

def settlements(text):
    # (id, name, [(class, attributes)]) of every settlement element.
    out = []
    for m in re.finditer(r"<settlement\b(.*?)</settlement>", text, re.S):
        body = m.group(1)
        sid = int(re.search(r'\bid="(\d+)"', body).group(1))
        name = re.search(r'\bname="([^"]*)"', body)
        objs = [(c, a) for c, a in re.findall(r'<scriptobj\s+class="(\w+)"(.*?)/>', body, re.S)]
        out.append((sid, name.group(1) if name else "", objs))
    return out

demo = open(demo_path).read()
demo_soldiers = demo.count('class="Soldier"')
demo_towns = {s[0] for s in settlements(demo)}
for path in sys.argv[3:]:
    text = open(path).read()
    soldiers = text.count('class="Soldier"')
    if soldiers != demo_soldiers + 6:
        sys.exit(f"{path}: {soldiers} soldiers, not {demo_soldiers} + 6")
    new = [s for s in settlements(text) if s[0] not in demo_towns]
    towns = [s for s in new if sorted(c for c, _ in s[2]) == ["GTownhall", "House"]]
    if len(towns) != 1:
        sys.exit(f"{path}: not one new settlement of a town hall and a house: {[(s[0], [c for c, _ in s[2]]) for s in new]}")
    caves = {s[0]: s for s in new if [c for c, _ in s[2]] == ["Teleport"]}
    if len(caves) != 2 or len(new) != 3:
        sys.exit(f"{path}: the new settlements are {[(s[0], [c for c, _ in s[2]]) for s in new]}")
    for sid, (_, _, objs) in caves.items():
        dest = re.search(r'destination_set="(\d+)"', objs[0][1])
        other = [o for o in caves if o != sid][0]
        if not dest or int(dest.group(1)) != other:
            sys.exit(f"{path}: the cave of settlement {sid} does not lead to settlement {other}")
    half = re.findall(r'class="(\w+)"[^>]*?\bhealthperc="50"', text, re.S)
    if half != ["Soldier"] or re.search(r'\bhealthperc="50"', demo):
        sys.exit(f"{path}: the objects at half health are {half}, not the one soldier")
    print(f"{path}: {soldiers} soldiers (one at half health), town {towns[0][0]} of 2 buildings, caves {sorted(caves)} linked")

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, differing_share, load

pic = {n: load(f"{home}/{n}.bmp") for n in ("start", "block", "hall", "house", "cave_waits", "caves", "placed", "unit_props", "unit_health", "reopened")}

def share(a, b, box):
    return differing_share(pic[a], pic[b], box)

block = (365, 565, 570, 605)   # the six soldiers
hall = (680, 530, 790, 630)    # the new town hall
house = (590, 595, 650, 655)   # the house beside it
cave1 = (380, 650, 460, 700)   # the first cave
cave2 = (795, 450, 875, 500)   # the second cave
checks = [
    ("the block stands", "start", "block", block, 0.2, 1),
    ("the town hall stands", "block", "hall", hall, 0.3, 1),
    ("the house stands", "hall", "house", house, 0.3, 1),
    ("the first cave waits", "house", "cave_waits", cave1, 0.3, 1),
    ("the second cave stands", "cave_waits", "caves", cave2, 0.3, 1),
    ("the soldier's properties open", "placed", "unit_props", (14, 108, 300, 530), 0.5, 1),
    ("its health box changes", "unit_props", "unit_health", (154, 220, 234, 236), 0.02, 1),
    # (the coast east of x 830 moves with the water's animation; the status line below y 680
    # tells the tool)
    ("the reopened pack shows the placements", "placed", "reopened", (460, 430, 830, 680), 0, 0.02),
]
check_shares(pic, checks)
PY
cp "$home/unit_health.bmp" "$(dirname "$zrdev")/zr_editor_place_shot.bmp"
echo "zr -edit: a block of soldiers, a town hall and its house, a cave pair placed, one soldier at half health, saved and reopened;" \
    "picture: $(dirname "$zrdev")/zr_editor_place_shot.bmp"
