#!/usr/bin/env bash
# zr ends when asked, on a real X display (an Xvfb of the test's own, 1024 x 768 as the scripted
# clicks are written for): SIGTERM during the game, in the main menu, on the Multiplayer screen,
# in the game menu, in its Save dialog, in the in-game Options dialog and at the surrender
# question ends it within 2 seconds (of its own processor time, when a loaded computer keeps it
# waiting for one), and the pictures show each dialog open. SIGINT is zr_ends_int.sh, the close
# button and a lost display zr_ends_close.sh (apart, so each run stays well inside ctest's time
# limit on a loaded computer). Skipped (and said so) when Xvfb is not installed.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$2"
. "$src/tools/zrdev/tests/lib/zr_ends.sh"

start_x
signal_runs TERM
# The pictures show the dialogs (each differs from the game menu's).
for place in save options question; do
    cmp -s "$tmp/gamemenu_TERM/gamemenu.bmp" "$tmp/${place}_TERM/$place.bmp" && fail "$place: the dialog did not open"
done
echo ok
