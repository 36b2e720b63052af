#!/usr/bin/env bash
# What the editor shows where windows went away, on a copy of the demo scenario:
# - tests/fixtures/input/editor_props_close.txt: the object properties dialog opened over the map
#   tools dialog and closed again leaves the map tools and the map as they were before it opened;
# - tests/fixtures/input/editor_test_return.txt: after a map test and back, the explorer's page
#   shows its own controls as before the test, not the test game's last picture;
# - tests/fixtures/input/editor_start_shot.txt under SDL's dummy video driver: the view opens on
#   the same spot of the map as under Xvfb (a driver without a pointer must not scroll it).
# Under Xvfb (skipped when xvfb-run is not installed).
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
. "$src/tools/zrdev/tests/lib/editor_fixture.sh"
editor_fixture || exit 0

editor_run "$src/tests/fixtures/input/editor_props_close.txt" props.txt
editor_run "$src/tests/fixtures/input/editor_test_return.txt" test.txt
[ "$(grep -c "Editing Scenarios/Fixture, map Fordvale" "$home/test.txt")" = 2 ] ||
    { echo "the editor did not come back from the map test"; cat "$home/test.txt"; exit 1; } >&2
wrap=(env SDL_VIDEODRIVER=dummy timeout 300)
editor_run "$src/tests/fixtures/input/editor_start_shot.txt" dummy.txt
for p in start selected opened closed explorer playing back dummy_start; do
    [ -s "$home/$p.bmp" ] || { echo "no picture $p.bmp"; exit 1; } >&2
done

python3 - "$home" <<'PY'
import os, sys

sys.path.insert(0, os.environ["ZR_TEST_LIB"])
from bmp_pixels import check_shares, load

home = sys.argv[1]
pic = {n: load(f"{home}/{n}.bmp") for n in
       ("start", "selected", "opened", "closed", "explorer", "playing", "back", "dummy_start")}
props = (10, 80, 457, 543)       # the object properties dialog, over the map tools and the map
page = (426, 108, 870, 690)      # the explorer's page area
land = (320, 85, 850, 700)       # the view right of the map tools, clear of the water
checks = [
    ("the properties dialog opens", "selected", "opened", props, 0.5, 1),
    ("nothing of it stays after closing", "selected", "closed", props, 0, 0.01),
    ("the test game replaces the editor", "explorer", "playing", page, 0.3, 1),
    ("the explorer's page is back as it was", "explorer", "back", page, 0, 0.01),
    ("the dummy driver's view opens where Xvfb's does", "start", "dummy_start", land, 0, 0.01),
]
check_shares(pic, checks)
PY
for p in closed back dummy_start; do cp "$home/$p.bmp" "$(dirname "$zrdev")/zr_editor_redraw_$p.bmp"; done
echo "zr -edit: a closed properties dialog and a map test leave nothing behind, the dummy driver's view" \
    "opens where Xvfb's does; pictures: $(dirname "$zrdev")/zr_editor_redraw_{closed,back,dummy_start}.bmp"
