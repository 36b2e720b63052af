#!/usr/bin/env bash
# zr -edit on the demo adventure with the scripted input of tests/fixtures/input/editor_groups.txt:
# three villagers selected with a rectangle become the new group "Escort" through the explorer's
# "(New group)" page, and a new note of the map takes its location from the view and the
# identifier "camp"; Save writes the pack. The saved pack then holds the group with its three
# members beside the demo's groups and named units (Aldric, Mira, the inn), the note with its map
# and location after the demo's note, and the inn record; a second run
# (editor_groups_reopen.txt) opens the pack again, shows its named units and groups and changes
# nothing. Under Xvfb (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
    exit 0
fi
cp -r "$src/content" "$tmp/data"
pack="$tmp/data/adventures/Lanternvale.bfhp"
wrap=(env SDL_VIDEODRIVER=x11 timeout 300 xvfb-run -a -s "-screen 0 1024x768x24")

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
for p in selected group note saved; do [ -s "$tmp/edit/$p.bmp" ] || fail "no picture $p.bmp"; done
[ "$(cksum < "$pack")" != "$before" ] || fail "the pack was not saved"
for f in Maps/Lanternvale/map.obj.xml Maps/Lanternvale/Notes.xml Notes.xml env.42; do
    mkdir -p "$tmp/saved/$(dirname "$f")"
    "$zrdev" bfhp get "$pack" "$f" "$tmp/saved/$f" > /dev/null || fail "the pack holds no $f"
done
# The demo's adventure notes and inn record are written back as they were.
cmp -s "$tmp/saved/Notes.xml" "$src/content/games/Lanternvale/Notes.xml" || fail "the adventure's notes changed"
cmp -s "$tmp/saved/env.42" "$src/content/games/Lanternvale/env.42" || fail "the inn record changed"

python3 - "$tmp/saved" <<'PY'
import re, sys
saved = sys.argv[1]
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
if groups.get(("Villagers", "1")) != escort:
    sys.exit(f"the demo's group changed: {groups}")
for name, cls in (("Aldric", "Hero"), ("Mira", "Worker"), ("LanternInn", "Inn")):
    if [o[0] for o in groups.get((name, "0"), [])] != [cls]:
        sys.exit(f"the name {name} is not on its {cls}: {groups}")
notes = re.findall(r'<note\s+id="([^"]*)"\s+text="[^"]*"\s+icon="[^"]*"\s+map="([^"]*)"\s+locationx="(-?\d+)"\s+locationy="(-?\d+)"/>',
                   open(f"{saved}/Maps/Lanternvale/Notes.xml").read())
if len(notes) != 2 or notes[0][0] != "inn" or notes[1][0] != "camp":
    sys.exit(f"the map's notes are not the demo's and camp: {notes}")
camp = notes[1]
if camp[1] != "Lanternvale" or not (0 < int(camp[2]) < 2048 and 0 < int(camp[3]) < 2048):
    sys.exit(f"the note camp has no place on the map: {camp}")
print(f"group Escort: {escort}; note camp at ({camp[2]}, {camp[3]}) on {camp[1]}")
PY

saved=$(cksum < "$pack")
run reopen "$src/tests/fixtures/input/editor_groups_reopen.txt"
[ -s "$tmp/reopen/reopened.bmp" ] || fail "no picture reopened.bmp"
[ "$(cksum < "$pack")" = "$saved" ] || fail "reopening changed the pack"
cp "$tmp/edit/group.bmp" "$(dirname "$zrdev")/zr_editor_groups_shot.bmp"
cp "$tmp/reopen/reopened.bmp" "$(dirname "$zrdev")/zr_editor_groups_reopened.bmp"
echo "zr -edit: a group of three selected villagers and a note placed from the view saved and reopened;" \
    "pictures: $(dirname "$zrdev")/zr_editor_groups_shot.bmp, zr_editor_groups_reopened.bmp"
