#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_random_map.txt on a copy of the
# demo scenario: the random map dialog with the template for two players on a small map, on teams 1
# and 2, Generate, Yes; then the map tools dialog folded, an explorer moved with its first player's page open and
# the name field focused, Test map (the changed map saved), and back to the editor from the game
# menu. Checked: the saved pack holds the generated map (8192 units, two town halls, the players'
# start points at their town halls, the rows left out disabled), and its grids and objects are
# those that `zrdev map random` writes for the same settings and the seed the editor logged; the
# pictures show the new map,
# and the windows read from the desktop after the test ("Editor layout restored") are those read
# before it ("Editor layout kept"): places, fold, selected item and focus. Under Xvfb (skipped
# when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

log="$home/edit.txt"
(cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
    ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
        "$0" --frame-ms 50 --input-script "$1" "$2" -edit > "$3" 2>&1 &
        pid=$!
        for i in $(seq 1 400); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
        if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running after the script ended"; exit 1; fi
        wait $pid' "$zr" "$src/tests/fixtures/input/editor_random_map.txt" "$tmp/data" "$log") ||
    { echo "zr -edit failed:"; cat "$log"; exit 1; } >&2
fail() { echo "$1"; cat "$log"; exit 1; } >&2
grep -q "Editing Scenarios/Fixture, map Fordvale" "$log" || fail "the fixture pack was not edited"
grep -q "Editor: Do you really want to lose your current map and replace it with a randomly generated one" "$log" ||
    fail "the random map question was not asked"
if grep -q "Random map generation failed" "$log"; then fail "the generation failed"; fi
grep -q "Editor: Before testing, the map must be saved" "$log" || fail "the generated map was not offered for saving"
[ "$(grep -c "Editing Scenarios/Fixture, map Fordvale" "$log")" = 2 ] || fail "the editor did not come back after the test"
for p in rm_dialog rm_question rm_generated before_test test after_test; do
    [ -s "$home/$p.bmp" ] || fail "no picture $p.bmp"
done

# The windows before the test and after it, as the desktop shows them.
kept="$(sed -n 's/^ *Editor layout kept: //p' "$log")"
restored="$(sed -n 's/^ *Editor layout restored: //p' "$log")"
[ -n "$kept" ] || fail "the layout was not kept"
[ "$kept" = "$restored" ] || fail "the windows came back otherwise: kept '$kept', restored '$restored'"
case "$kept" in
*"tools 10,100,312,272 folded shown"*"explorer 102,97,840,749 'players/Player 0' focus 0x1002"*) ;;
*) fail "the kept layout is not the one the script made: $kept" ;;
esac

pack="$tmp/data/Scenarios/Fixture.bfhp"
for f in map.xml map.obj.xml; do "$zrdev" bfhp get "$pack" "Maps/Fordvale/$f" "$tmp/$f"; done
for i in 0 1 2 3 4 5 6 7; do "$zrdev" bfhp get "$pack" "player$i.xml" "$tmp/player$i.xml"; done

# The same settings and seed through the tool: the same files.
seed="$(sed -n 's/^ *Random map from data\/RandomMap\/Highlands.rm.xml, size 8192, seed \([0-9]*\)$/\1/p' "$log")"
[ -n "$seed" ] || fail "the generation's seed was not logged"
"$zrdev" map random --template data/RandomMap/Highlands.rm.xml --seed "$seed" --size 8192 --players 2 \
    --root "$tmp/data" "$tmp/tool" > "$tmp/tool.txt" || { echo "zrdev map random:"; cat "$tmp/tool.txt"; exit 1; } >&2
for f in terrain.decor.grid terrain.height.grid terrain.light.grid terrain.pass.grid terrain.terrain.grid \
    terrain.trans.grid map.obj.xml; do
    "$zrdev" bfhp get "$pack" "Maps/Fordvale/$f" "$tmp/editor.$f"
    cmp -s "$tmp/editor.$f" "$tmp/tool/$f" || fail "$f differs from the one zrdev map random makes with seed $seed"
done

python3 - "$home" "$tmp" <<'PY'
import os, re, struct, sys

home, tmp = sys.argv[1], sys.argv[2]
desc = open(f"{tmp}/map.xml").read()
size = re.search(r'<size\s+x="(\d+)"\s+y="(\d+)"', desc)
if not size or size.groups() != ("8192", "8192"):
    sys.exit(f"the saved map is not 8192 units: {size.groups() if size else desc}")
objects = open(f"{tmp}/map.obj.xml").read()
halls = []
for element in re.findall(r'<scriptobj\b[^>]*>', objects):
    cls = re.search(r'\bclass="(\w*Townhall)"', element)
    player, x = re.search(r'\bplayer="(\d+)"', element), re.search(r'\bx="(\d+)"', element)
    if cls and player and x:
        halls.append((cls.group(1), player.group(1), x.group(1)))
if len(halls) < 2:
    sys.exit(f"the saved map has {len(halls)} town halls: {halls}")
players = [open(f"{tmp}/player{i}.xml").read() for i in range(8)]
def attr(text, name):
    m = re.search(rf'\b{name}="([^"]*)"', text)
    return m.group(1) if m else None
for i, text in enumerate(players):
    control = attr(text, "control")
    if i < 2:
        mine = [x for _, p, x in halls if int(p) == i + 1]
        if control != "Both" or attr(text, "startx") not in mine:
            sys.exit(f"player {i}: control {control}, start x {attr(text, 'startx')}, town halls at {mine}")
    elif control != "Disabled" or attr(text, "race") != "Random":
        sys.exit(f"player {i}: control {control}, race {attr(text, 'race')}, not a row left out")

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, differing_share, load

pic = {n: load(f"{home}/{n}.bmp") for n in ("rm_dialog", "rm_question", "rm_generated", "before_test", "after_test")}
def share(a, b, box):
    return differing_share(pic[a], pic[b], box)

view = (740, 90, 1020, 700)     # the map right of the dialog
dialog = (300, 180, 720, 590)   # the random map dialog
tree = (115, 150, 375, 735)     # the explorer's tree
tools = (12, 102, 100, 270)     # the folded map tools dialog beside the explorer
checks = [
    ("the question is shown over the dialog", "rm_dialog", "rm_question", dialog, 0.02, 1),
    ("the map is replaced", "rm_dialog", "rm_generated", view, 0.3, 1),
    ("the dialog is closed", "rm_dialog", "rm_generated", dialog, 0.3, 1),
    ("the explorer's tree is back as it was", "before_test", "after_test", tree, 0, 0.02),
    ("the folded map tools are back as they were", "before_test", "after_test", tools, 0, 0.05),
]
check_shares(pic, checks)
PY
cp "$home/rm_generated.bmp" "$(dirname "$zrdev")/zr_editor_random_map_shot.bmp"
cp "$home/after_test.bmp" "$(dirname "$zrdev")/zr_editor_random_map_back.bmp"
echo "zr -edit: random map generated and saved (the files of zrdev map random --seed $seed), windows back after the map test ($kept);" \
    "pictures: $(dirname "$zrdev")/zr_editor_random_map_shot.bmp, zr_editor_random_map_back.bmp"
