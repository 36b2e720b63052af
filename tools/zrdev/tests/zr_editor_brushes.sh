#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_brushes.txt on a copy of the demo
# scenario: tools chosen in the map tools dialog's tree raise a hill, paint a lake and scatter
# trees, one Ctrl+Z takes the trees back, and the pack is saved after the lake, after the trees and
# after the undo (the run copies the pack at each save). A second run
# (editor_brushes_reopen.txt) opens the last pack again and saves it as loaded. Checked with zrdev
# map info over each saved map: the hill and the lake change the height and terrain grids, the
# trees change the decoration grid, the undo brings it back to its hash from before the trees,
# and the reopened map saves the same grids; and on the pictures. Under Xvfb (skipped when
# xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
pack="$tmp/data/Scenarios/Fixture.bfhp"
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

# One editor run with the input script; it must end by the script's close. Each version of the
# pack the run writes is copied to PREFIX.1, PREFIX.2, ...: the editor says "Saved FILE" once a
# save is in place, and the run reads its output as it comes, stops the editor at that line,
# copies the pack and lets it go on, so no later save can come before the copy. A copy equal to
# the one before it would mean that a save went by before its copy was taken.
run() {
    local script="$1" log="$2" prefix="$3"
    rm -f "$tmp/output"
    mkfifo "$tmp/output"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" bash -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > "$6" 2>&1 &
            pid=$!
            n=0
            while IFS= read -r line; do
                printf "%s\n" "$line" >> "$3"
                case "$line" in
                *"Saved Scenarios/Fixture."*)
                    kill -STOP $pid
                    n=$((n + 1))
                    cp "$4" "$5.$n"
                    kill -CONT $pid
                    if [ $n -gt 1 ] && cmp -s "$5.$((n - 1))" "$5.$n"; then
                        echo "save $n went by before the copy of save $((n - 1))"; kill -TERM $pid; wait $pid; exit 1
                    fi ;;
                esac
            done < "$6"
            wait $pid' "$zr" "$script" "$tmp/data" "$home/$log" "$pack" "$prefix" "$tmp/output") ||
        { echo "zr -edit ($script) failed:"; cat "$home/$log"; exit 1; } >&2
    grep -q "Editing Scenarios/Fixture, map Fordvale" "$home/$log" || { echo "the fixture pack was not edited"; cat "$home/$log"; exit 1; } >&2
    if grep -q "Editor: Do you want" "$home/$log"; then echo "a save question was asked ($script)"; cat "$home/$log"; exit 1; fi >&2
}

# The grid lines of zrdev map info over the map of a pack: "grid NAME CELL/BITS WxH fnv HASH".
grids() {
    local out="$tmp/map.$(basename "$1")"
    mkdir -p "$out"
    for f in map.xml map.obj.xml terrain.terrain.grid terrain.height.grid terrain.light.grid terrain.trans.grid \
             terrain.decor.grid terrain.pass.grid; do
        "$zrdev" bfhp get "$1" "Maps/Fordvale/$f" "$out/$f" > /dev/null
    done
    "$zrdev" map info --root "$tmp/data" "$out" 2> /dev/null | grep '^grid '
}
hash_of() { awk -v g="$2" '$2 == g { print $6 }' <<< "$1"; }

first=$(grids "$pack")
run "$src/tests/fixtures/input/editor_brushes.txt" edit.txt "$tmp/saved"
for p in start hill lake trees undone; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$home/edit.txt"; exit 1; } >&2
done
[ -s "$tmp/saved.3" ] && [ ! -e "$tmp/saved.4" ] || { echo "not three saved packs: $(ls "$tmp")"; cat "$home/edit.txt"; exit 1; } >&2
lake=$(grids "$tmp/saved.1")
trees=$(grids "$tmp/saved.2")
undone=$(grids "$tmp/saved.3")

fail=0
expect() {  # WHAT GRID A B same|differs
    local a b
    a=$(hash_of "$3" "$2"); b=$(hash_of "$4" "$2")
    [ -n "$a" ] && [ -n "$b" ] || { echo "$1: no $2 grid hash" >&2; fail=1; return; }
    if { [ "$5" = same ] && [ "$a" = "$b" ]; } || { [ "$5" = differs ] && [ "$a" != "$b" ]; }; then
        echo "$1: $2 $a $b"
    else
        echo "$1: the $2 grid's hash $a -> $b, expected $5" >&2; fail=1
    fi
}
expect "the hill" height "$first" "$lake" differs
expect "the lake" terrain "$first" "$lake" differs
expect "the trees" decor "$lake" "$trees" differs
expect "the trees leave the ground" height "$lake" "$trees" same
expect "the trees leave the ground" terrain "$lake" "$trees" same
for g in decor height terrain pass; do expect "the undo" "$g" "$lake" "$undone" same; done

cp "$tmp/saved.3" "$pack"
run "$src/tests/fixtures/input/editor_brushes_reopen.txt" reopen.txt "$tmp/again"
[ -s "$home/reopened.bmp" ] || { echo "no picture reopened.bmp"; cat "$home/reopen.txt"; exit 1; } >&2
[ -s "$tmp/again.1" ] || { echo "the reopened pack was not saved"; cat "$home/reopen.txt"; exit 1; } >&2
again=$(grids "$tmp/again.1")
for g in decor height terrain pass; do expect "the reopened map" "$g" "$undone" "$again" same; done
[ "$fail" = 0 ] || exit 1

python3 - "$home" <<'PY'
import os, struct, sys

home = sys.argv[1]

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, differing_share, load

pic = {n: load(f"{home}/{n}.bmp") for n in ("start", "hill", "lake", "trees", "undone", "reopened")}

def share(a, b, box):
    return differing_share(pic[a], pic[b], box)

def water(p):
    r, g, b = p
    return b > r + 40 and b > g

hill = (330, 420, 520, 540)    # the field under the hill stroke
lake = (670, 560, 740, 610)    # the lake's middle
trees = (400, 560, 580, 680)   # where the trees stand, above the status line
checks = [
    ("the hill changes the field", "start", "hill", hill, 0.3, 1),
    ("the lake is painted", "hill", "lake", lake, 0.3, 1),
    ("the trees stand south of the hill", "lake", "trees", trees, 0.1, 1),
    ("the undo takes the trees away", "lake", "undone", trees, 0, 0.02),
]
check_shares(pic, checks)
# The reopened editor centres its view on the map's start point, which the hill raised: the same
# ground shows a few rows lower. The rows it moved are those where the land west of the coast
# matches best; the trees' place is compared there.
land = (330, 120, 780, 680)  # (the status line below tells the tool)
def shifted(dy, box):
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)]
    return sum(1 for x, y in points if pic["lake"](x, y) != pic["reopened"](x, y + dy)) / len(points)
dy = min(range(-8, 9), key=lambda d: shifted(d, land))
print(f"the reopened view lies {dy} row(s) lower; the land differs in {shifted(dy, land):.0%}")
if shifted(dy, land) > 0.1:
    sys.exit(f"the reopened pack does not show the land of lake.bmp at any shift: {shifted(dy, land):.0%}")
if shifted(dy, trees) > 0.02:
    sys.exit(f"the reopened pack has trees: lake.bmp and reopened.bmp differ in {shifted(dy, trees):.0%} of {trees}")
x0, y0, x1, y1 = lake
if not any(water(pic["lake"](x, y)) for y in range(y0, y1, 2) for x in range(x0, x1, 2)):
    sys.exit(f"lake.bmp: no water in {lake}")
PY
cp "$home/trees.bmp" "$(dirname "$zrdev")/zr_editor_brushes_trees.bmp"
cp "$home/undone.bmp" "$(dirname "$zrdev")/zr_editor_brushes_undone.bmp"
echo "zr -edit: hill, lake and trees painted through the map tools tree, the trees undone and the grids saved and reopened;" \
    "pictures: $(dirname "$zrdev")/zr_editor_brushes_trees.bmp, zr_editor_brushes_undone.bmp"
