#!/usr/bin/env bash
# zr -edit on the demo adventure with the scripted input of tests/fixtures/input/editor_items.txt:
# the map's item holder (the demo's carries potion and flare) gets salve and potion in its first
# two boxes, the standard potion is customized by typing into its description, the items locator
# is pictured and the pack saved. The saved "itemsCustom.xml" holds the customized potion beside
# the demo's own lantern, and the game's item loader (zrdev scenario check) reads both with
# compiling scripts; the holder carries salve and potion. A second run (editor_items_reopen.txt)
# opens the pack and saves it again: the holder still carries both items and the custom types are
# still there. The demo's holder stands in for placing one, which is the object placement tool's.
# Under Xvfb (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
cp -r "$src/content" "$tmp/data"
pack="$tmp/data/adventures/Lanternvale.bfhp"
if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
    exit 0
fi
wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")

# One editor run on the demo adventure in its own folder; the window closes at the script's end.
run() {
    local name="$1" script="$2" picture="$3"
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
    [ -s "$home/$picture" ] || { echo "no picture ($name)"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$home/out.txt"; then fail "the script did not finish ($name)"; fi
    if grep -q "Editor: Do you want" "$home/out.txt"; then echo "a question was asked ($name)"; cat "$home/out.txt"; exit 1; fi >&2
}

# The pack's members, unpacked below $1.
unpack() {
    rm -rf "$1"
    mkdir -p "$1"
    "$zrdev" bfhp ls "$pack" | awk 'NF == 2 { print $2 }' | while IFS= read -r f; do
        mkdir -p "$1/$(dirname "$f")"
        "$zrdev" bfhp get "$pack" "$f" "$1/$f" > /dev/null
    done
}

# What a saved game holds of items: the custom types as the game reads them, the holder's slots.
check_items() {
    local game="$1" what="$2"
    "$zrdev" scenario check --root "$tmp/data" "$game" > "$tmp/check.txt" 2>&1 || { cat "$tmp/check.txt"; fail "scenario check failed ($what)"; }
    grep -qF "custom items CurrentGame/itemsCustom.xml: 2 type(s)" "$tmp/check.txt" || { cat "$tmp/check.txt"; fail "not two custom item types ($what)"; }
    for id in lantern potion; do
        grep -qE "^  item [0-9]+ $id: .*use script compiles" <(sed -n '/^custom items/,/^game /p' "$tmp/check.txt") ||
            { cat "$tmp/check.txt"; fail "the custom type $id is not read ($what)"; }
    done
    grep -qF 'description="A healing potion: drunk, it heals its carrier.Brewed in the vale."' "$game/itemsCustom.xml" ||
        { cat "$game/itemsCustom.xml"; fail "the customized potion's description is not saved ($what)"; }
    python3 - "$game/Maps/Lanternvale/map.obj.xml" "$what" <<'PY'
import re, sys
objects, what = open(sys.argv[1]).read(), sys.argv[2]
holders = re.findall(r'<scriptobj\s+class="DefItemHolder"(.*?)/>', objects, re.S)
if len(holders) != 1:
    sys.exit(f"{len(holders)} item holder(s) in map.obj.xml ({what})")
slots = re.findall(r'\bslot(\d+)="([^"]*)"', holders[0])
if slots != [("0", "salve"), ("1", "potion")]:
    sys.exit(f"the holder carries {slots}, not salve and potion ({what})")
PY
}

run edit "$src/tests/fixtures/input/editor_items.txt" saved.bmp
for p in holder itemtype locator; do [ -s "$tmp/edit/$p.bmp" ] || fail "no picture $p.bmp"; done
cp "$tmp/edit/locator.bmp" "$(dirname "$zrdev")/zr_editor_items_shot.bmp"
unpack "$tmp/game"
check_items "$tmp/game" "saved"
# The standard types are the game's, untouched.
cmp -s "$tmp/data/data/items.xml" "$src/content/data/items.xml" || fail "data/items.xml changed"

run reopen "$src/tests/fixtures/input/editor_items_reopen.txt" reopened.bmp
unpack "$tmp/again"
check_items "$tmp/again" "reopened and saved again"
echo "zr -edit: an item holder given two items, a customized standard item type and the items locator," \
    "saved and read back; picture: $(dirname "$zrdev")/zr_editor_items_shot.bmp"
