#!/usr/bin/env bash
# zr ends when asked by SIGINT (Ctrl+C in its terminal), on a real X display (an Xvfb of the test's
# own): during the game, in the main menu, on the Multiplayer screen, in the game menu, in its Save
# dialog, in the in-game Options dialog and at the surrender question it ends within 2 seconds (of
# its own processor time, when a loaded computer keeps it waiting for one). Skipped (and said so)
# when Xvfb is not installed.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$2"
. "$src/tools/zrdev/tests/lib/zr_ends.sh"

start_x
signal_runs INT
echo ok
