#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_walls_areas.txt on a copy of the
# demo scenario into whose map an adventure exit "Crossing" (leading to "Riverside", arriving at
# "Landing") is planted first: a wall of three stretches and a gate from Greenholm's tower, a
# circular area placed by the coast, and "Crossing" resized by its radius handle and renamed
# "CrossingEast" on its page; the Save button writes the pack. A second run
# (editor_walls_areas_reopen.txt) opens the saved pack again. Checked: the saved "map.obj.xml"
# (every piece of the wall in Greenholm, the renamed exit with its links and its smaller radius,
# the new area), the pictures (the wall, the darkened areas) and that neither run asked to save at
# closing. The picture of the areas is kept as build/test/zr_editor_areas_shot.bmp. Under Xvfb
# (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

# The exit on the field south of Greenholm, named "Crossing".
pack="$tmp/data/Scenarios/Fixture.bfhp"
"$zrdev" bfhp get "$pack" Maps/Fordvale/map.obj.xml "$tmp/plain.obj.xml"
python3 - "$tmp/plain.obj.xml" "$tmp/planted.obj.xml" <<'PY'
import os, sys
s = open(sys.argv[1], newline="").read()
nl = "\r\n" if "\r\n" in s else "\n"
area = nl.join(['\t\t<scriptobj', '\t\t\tclass="AdvArea"', '\t\t\tnum="900"', '\tnextmap="Riverside"',
                '\ttargetarea="Landing"', '\ttype="1"', '\tptx="560"', '\tpty="760"', '\tr="160"', '\tplayer="16"',
                '\thealthperc="100"', '\tinventorysize="0"', '\tx="560"', '\ty="760"', '\tflags="0x80008000"',
                '\tdir.x="0"', '\tdir.y="1"/>']) + nl
group = nl.join(['\t\t<group', '\t\t\tname="Crossing"', '\t\t\ttype="0">', '\t\t\t<obj', '\t\t\t\tnum="900"/>',
                 '\t\t</group>']) + nl
i = s.index("<mapobject>") + len("<mapobject>") + len(nl)
s = s[:i] + area + s[i:]
j = s.rindex(nl, 0, s.index("</mapobject>")) + len(nl)
open(sys.argv[2], "w", newline="").write(s[:j] + group + s[j:])
PY
"$zrdev" bfhp put "$pack" Maps/Fordvale/map.obj.xml "$tmp/planted.obj.xml" > /dev/null

run() { editor_run "$@"; }

run "$src/tests/fixtures/input/editor_walls_areas.txt" edit.txt
for p in start walls placed areas named; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/edit.txt"; exit 1; } >&2
done
"$zrdev" bfhp get "$pack" Maps/Fordvale/map.obj.xml "$tmp/map.obj.xml"
run "$src/tests/fixtures/input/editor_walls_areas_reopen.txt" reopen.txt
[ -s "$home/reopened.bmp" ] || { echo "no picture reopened.bmp"; cat "$home/reopen.txt"; exit 1; } >&2

python3 - "$home" "$tmp/map.obj.xml" <<'PY'
import os, re, struct, sys

home, objects = sys.argv[1], open(sys.argv[2]).read()

# The wall: every piece in Greenholm with its old tower; none elsewhere.
towns = {re.search(r'\bname="([^"]*)"', m.group(1)).group(1): re.findall(r'class="(\w+)"', m.group(1))
         for m in re.finditer(r"<settlement(.*?)</settlement>", objects, re.S)}
green = towns.get("Greenholm", [])
want = {"GWallWE": 3, "GWallGate": 1, "GWallTower": 4, "Tower": 1}
for c, n in want.items():
    if green.count(c) != n:
        sys.exit(f"Greenholm holds {green.count(c)} {c}, not {n}: {green}")
outside = re.sub(r"<settlement.*?</settlement>", "", objects, flags=re.S)
if re.search(r'class="GWall', outside):
    sys.exit("a piece of the wall joined no settlement")

# The areas: the renamed exit with its links and a smaller radius, and the new circle.
areas = {}
for m in re.finditer(r'class="AdvArea"\s+num="(\d+)"(.*?)/>', objects, re.S):
    areas[m.group(1)] = dict(re.findall(r'\n\t(\w+)="([^"]*)"', m.group(2)))
names = dict((num, name) for name, num in re.findall(r'<group\s+name="([^"]*)"\s+type="0">\s*<obj\s+num="(\d+)"', objects))
exits = [a for num, a in areas.items() if names.get(num) == "CrossingEast"]
if len(areas) != 2 or len(exits) != 1:
    sys.exit(f"the areas saved: {areas}, names {names}")
e = exits[0]
if (e["nextmap"], e["targetarea"]) != ("Riverside", "Landing"):
    sys.exit(f"the renamed exit lost its links: {e}")
if not 60 <= int(e["r"]) <= 140 or (e["ptx"], e["pty"]) != ("560", "760"):
    sys.exit(f"the exit was not resized around its centre: {e}")
if "Crossing" in names.values():
    sys.exit("the old name is still saved")
new = [a for num, a in areas.items() if names.get(num) != "CrossingEast"][0]
if new["r"] != "300" or new["type"] != "1":
    sys.exit(f"the placed area is not a circle of radius 300: {new}")

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, differing_share, load

pic = {n: load(f"{home}/{n}.bmp") for n in ("start", "walls", "placed", "areas", "reopened")}

def brightness(name, box):
    x0, y0, x1, y1 = box
    points = [pic[name](x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)]
    return sum(sum(p) for p in points) / len(points)

def share(a, b, box):
    return differing_share(pic[a], pic[b], box)

wall = (339, 381, 699, 406)       # the stretches west of Greenholm's tower
inside = (539, 466, 579, 496)     # the middle of "Crossing", darkened while an area tool is current
checks = [
    ("the wall is built", "start", "walls", wall, 0.3, 1),
    ("the wall stands in the reopened pack", "reopened", "walls", wall, 0, 0.1),
]
for what, a, b, box, low, high in checks:
    s = share(a, b, box)
    print(f"{what}: {s:.0%} differ")
    if not low <= s <= high:
        sys.exit(f"{what}: {a}.bmp and {b}.bmp differ in {s:.0%} of {box}, not {low:.0%}..{high:.0%}")
dark, plain = brightness("areas", inside), brightness("reopened", inside)
print(f"the area is darkened: {dark:.0f} against {plain:.0f}")
if not 0.7 * plain <= dark <= 0.85 * plain:
    sys.exit(f"the area is not darkened by 25/32: {dark:.0f} against {plain:.0f}")
PY
cp "$home/areas.bmp" "$(dirname "$zrdev")/zr_editor_areas_shot.bmp"
echo "zr -edit: a wall of three stretches and a gate in Greenholm, a placed area and the exit renamed and resized" \
    "keeping its links, checked on the reopened pack; picture: $(dirname "$zrdev")/zr_editor_areas_shot.bmp"
