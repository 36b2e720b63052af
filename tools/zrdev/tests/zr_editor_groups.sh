#!/usr/bin/env bash
# zr -edit on the demo adventure with the scripted input of tests/fixtures/input/editor_groups.txt:
# a villager is named "Tobin" in its properties dialog; three villagers selected with a rectangle
# become the new group "Escort" through the explorer's "(New group)" page; a new note of the map
# takes its location from the view and the identifier "camp"; the inn's town hall opens the inn
# positions dialog from its properties, where a click on the global map places the inn (the
# dialog is pictured); Save writes the pack. The saved pack then holds the group with its three
# members beside the demo's groups and named units (Aldric, Mira, the inn) and the new name, the
# note with its map and location after the demo's note, and the inn record with the new position;
# a second run (editor_groups_reopen.txt) opens the pack again, shows its named units and groups
# and the inn positions dialog with the inn where it was placed, and changes nothing. Under Xvfb
# (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
    exit 0
fi
cp -r "$src/content" "$tmp/data"
pack="$tmp/data/adventures/Lanternvale.bfhp"
wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")

# One editor run on the demo adventure in its own folder; the script closes the window.
run() {
    local name="$1" script="$2"
    local home="$tmp/$name"
    mkdir -p "$home/tarnquill"
    printf '[Editor]\r\nLastMap=adventures/Lanternvale\r\n' > "$home/tarnquill/zrSettings.ini"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
            pid=$!
            for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running"; exit 1; fi
            wait $pid' "$zr" "$script" "$tmp/data") || { echo "zr -edit ($name) failed:"; cat "$home/out.txt"; exit 1; } >&2
    grep -q "Editing adventures/Lanternvale, map Lanternvale" "$home/out.txt" ||
        { echo "the demo adventure was not edited ($name)"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$home/out.txt"; then fail "the script did not finish ($name)"; fi
    if grep -q "Editor: Do you want" "$home/out.txt"; then fail "a save question was asked ($name)"; fi
}

before=$(cksum < "$pack")
run edit "$src/tests/fixtures/input/editor_groups.txt"
for p in named selected group note inn_before inn saved; do [ -s "$tmp/edit/$p.bmp" ] || fail "no picture $p.bmp"; done
[ "$(cksum < "$pack")" != "$before" ] || fail "the pack was not saved"
for f in Maps/Lanternvale/map.obj.xml Maps/Lanternvale/Notes.xml Notes.xml env.42; do
    mkdir -p "$tmp/saved/$(dirname "$f")"
    "$zrdev" bfhp get "$pack" "$f" "$tmp/saved/$f" > /dev/null || fail "the pack holds no $f"
done
# The demo's adventure notes are written back as they were.
cmp -s "$tmp/saved/Notes.xml" "$src/content/games/Lanternvale/Notes.xml" || fail "the adventure's notes changed"
"$zrdev" lz unpack "$tmp/saved/env.42" "$tmp/saved/env.store" > /dev/null || fail "the saved env.42 cannot be unpacked"
"$zrdev" lz unpack "$src/content/games/Lanternvale/env.42" "$tmp/env.store" > /dev/null

python3 - "$tmp/saved" "$tmp/env.store" <<'PY'
import re, struct, sys
saved, demo_env = sys.argv[1], sys.argv[2]
objects = open(f"{saved}/Maps/Lanternvale/map.obj.xml").read()
nums = {}
for m in re.finditer(r'<scriptobj\s+class="(\w+)"\s+num="(\d+)"(.*?)/>', objects, re.S):
    x = re.search(r'\bx="(\d+)"', m.group(3)).group(1)
    y = re.search(r'\by="(\d+)"', m.group(3)).group(1)
    nums[m.group(2)] = (m.group(1), int(x), int(y))
groups = {}
for m in re.finditer(r'<group\s+name="([^"]*)"\s+type="(\d)">(.*?)</group>', objects, re.S):
    groups[(m.group(1), m.group(2))] = [nums[n] for n in re.findall(r'num="(\d+)"', m.group(3))]
escort = groups.get(("Escort", "1"))
if not escort or sorted(escort) != sorted([("Worker", 1120, 840), ("Worker", 1200, 900), ("Worker", 1060, 920)]):
    sys.exit(f"the group Escort does not hold the three villagers: {groups}")
if sorted(groups.get(("Villagers", "1"), [])) != sorted(escort):
    sys.exit(f"the demo's group changed: {groups}")
for name, cls in (("Aldric", "Hero"), ("Mira", "Worker"), ("LanternInn", "Inn")):
    if [o[0] for o in groups.get((name, "0"), [])] != [cls]:
        sys.exit(f"the name {name} is not on its {cls}: {groups}")
if groups.get(("Tobin", "0")) != [("Worker", 1200, 900)]:
    sys.exit(f"the name Tobin is not on the villager at (1200, 900): {groups}")

# The game's store: a count, then key and value, each a length and its bytes.
def store(path):
    d = open(path, "rb").read()
    count, at, out = struct.unpack_from("<I", d)[0], 4, {}
    for _ in range(count):
        pair = []
        for _ in range(2):
            n = struct.unpack_from("<I", d, at)[0]
            pair.append(d[at + 4:at + 4 + n].decode())
            at += 4 + n
        out[pair[0]] = pair[1]
    if at != len(d):
        sys.exit(f"{path}: {len(d) - at} bytes after the store")
    return out
inns, demo = store(f"{saved}/env.store"), store(demo_env)
moved = dict(demo, **{"/Inns/0/x": "300", "/Inns/0/y": "200"})
if inns != moved:
    sys.exit(f"the inn record is not the demo's with the inn at (300, 200): {inns}")
notes = re.findall(r'<note\s+id="([^"]*)"\s+text="[^"]*"\s+icon="[^"]*"\s+map="([^"]*)"\s+locationx="(-?\d+)"\s+locationy="(-?\d+)"/>',
                   open(f"{saved}/Maps/Lanternvale/Notes.xml").read())
if len(notes) != 2 or notes[0][0] != "inn" or notes[1][0] != "camp":
    sys.exit(f"the map's notes are not the demo's and camp: {notes}")
camp = notes[1]
if camp[1] != "Lanternvale" or not (0 < int(camp[2]) < 2048 and 0 < int(camp[3]) < 2048):
    sys.exit(f"the note camp has no place on the map: {camp}")
print(f"group Escort: {escort}; note camp at ({camp[2]}, {camp[3]}) on {camp[1]}; inn at (300, 200)")
PY

# The pack's members, unpacked below $1.
unpack() {
    rm -rf "$1"
    mkdir -p "$1"
    "$zrdev" bfhp ls "$pack" | awk 'NF == 2 { print $2 }' | while IFS= read -r f; do
        mkdir -p "$1/$(dirname "$f")"
        "$zrdev" bfhp get "$pack" "$f" "$1/$f" > /dev/null
    done
}

unpack "$tmp/first"
run reopen "$src/tests/fixtures/input/editor_groups_reopen.txt"
for p in reopened reopened_inn; do [ -s "$tmp/reopen/$p.bmp" ] || fail "no picture $p.bmp"; done
unpack "$tmp/again"
diff -r "$tmp/first" "$tmp/again" > /dev/null || fail "the pack saved again after reopening differs from the first save"
# The reopened inn positions dialog draws the global map and its inns as the edit left them: its
# picture area (192, 140)-(831, 619) matches the one pictured after the click, where the current
# inn's icon had moved from the demo's (420, 330) to (300, 200).
python3 - "$tmp/edit/inn_before.bmp" "$tmp/edit/inn.bmp" "$tmp/reopen/reopened_inn.bmp" "$src/tools/zrdev/tests/lib" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[-1])
from bmp_pixels import load
before, edited, reopened = (load(p) for p in sys.argv[1:4])
area = [(x, y) for y in range(140, 620) for x in range(192, 832)]
differ = sum(edited(x, y) != reopened(x, y) for x, y in area)
if differ:
    sys.exit(f"the reopened inn positions dialog differs from the edited one in {differ} pixel(s)")
# The icon left the demo's place for the clicked one.
def box(pixel, cx, cy):
    return [pixel(192 + x, 140 + y) for y in range(cy - 6, cy + 7) for x in range(cx - 6, cx + 7)]
for x, y in ((420, 330), (300, 200)):
    if box(before, x, y) == box(edited, x, y):
        sys.exit(f"the inn positions dialog shows the same at ({x}, {y}) before and after the click")
PY
cp "$tmp/edit/group.bmp" "$(dirname "$zrdev")/zr_editor_groups_shot.bmp"
cp "$tmp/edit/inn.bmp" "$(dirname "$zrdev")/zr_editor_inn_shot.bmp"
cp "$tmp/reopen/reopened.bmp" "$(dirname "$zrdev")/zr_editor_groups_reopened.bmp"
echo "zr -edit: a named villager, a group of three selected villagers, a note placed from the view and" \
    "an inn placed on the global map saved and reopened; pictures: $(dirname "$zrdev")/zr_editor_groups_shot.bmp," \
    "zr_editor_inn_shot.bmp, zr_editor_groups_reopened.bmp"
