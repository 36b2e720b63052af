#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_objprops.txt on a copy of the
# demo scenario: a guard is selected, a right click on it opens its object properties dialog, its
# health is set to 50 per cent in the dialog and the Save button writes the pack. A second run
# (editor_objprops_reopen.txt) opens the saved pack and the guard's dialog again. Checked: the
# dialog shows on the picture, the saved "map.obj.xml" holds the same objects with exactly one at
# half health, the reopened dialog shows the typed health, and neither run asked to save at
# closing. Under Xvfb (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

run() { editor_run "$@"; }

"$zrdev" bfhp get "$tmp/data/Scenarios/Fixture.bfhp" Maps/Fordvale/map.obj.xml "$tmp/before.obj.xml"
before=$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")
run "$src/tests/fixtures/input/editor_objprops.txt" edit.txt
for p in selected opened edited; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/edit.txt"; exit 1; } >&2
done
[ "$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")" != "$before" ] || { echo "the pack was not saved" >&2; exit 1; }
"$zrdev" bfhp get "$tmp/data/Scenarios/Fixture.bfhp" Maps/Fordvale/map.obj.xml "$tmp/map.obj.xml"

run "$src/tests/fixtures/input/editor_objprops_reopen.txt" reopen.txt
[ -s "$home/reopened_props.bmp" ] || { echo "no picture reopened_props.bmp"; cat "$home/reopen.txt"; exit 1; } >&2

python3 - "$home" "$tmp/before.obj.xml" "$tmp/map.obj.xml" <<'PY'
import os, re, struct, sys

home, before, after = sys.argv[1], open(sys.argv[2]).read(), open(sys.argv[3]).read()

# The same objects as before, and one of them (the guard) at half health.
def classes(text):
    found = re.findall(r'class="(\w+)"', text)
    return {c: found.count(c) for c in set(found)}
if classes(before) != classes(after):
    sys.exit(f"the saved objects differ: {classes(before)} against {classes(after)}")
half = re.findall(r'class="(\w+)"[^>]*?\bhealthperc="50"', after, re.S)
if len(half) != 1:
    sys.exit(f"{len(half)} objects at half health, not one: {half}")
if half[0] not in ("Soldier", "Archer"):
    sys.exit(f"the object at half health is a {half[0]}, not a guard")
if re.findall(r'\bhealthperc="50"', before):
    sys.exit("the demo map already holds an object at half health")

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, differing_share, load

def share(a, b, box):
    return differing_share(pic[a], pic[b], box)

pic = {n: load(f"{home}/{n}.bmp") for n in ("selected", "opened", "edited", "reopened_props")}
dialog = (14, 108, 450, 530)     # the dialog's page
health = (154, 220, 234, 236)    # the health box
digits = (154, 220, 166, 234)    # its first two digits, clear of the text cursor
checks = [
    ("the dialog opens", "selected", "opened", dialog, 0.5, 1),
    ("the health box changes", "opened", "edited", health, 0.02, 1),
    ("the reopened guard's health is not the old one", "opened", "reopened_props", digits, 0.02, 1),
    ("the reopened guard's health is the one typed", "edited", "reopened_props", digits, 0, 0),
]
check_shares(pic, checks)
PY
cp "$home/edited.bmp" "$(dirname "$zrdev")/zr_editor_objprops_shot.bmp"
echo "zr -edit: a guard's health set to 50 in its properties dialog, checked on the saved pack;" \
    "picture: $(dirname "$zrdev")/zr_editor_objprops_shot.bmp"
