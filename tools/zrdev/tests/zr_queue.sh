#!/usr/bin/env bash
# zr shows a building's queue in the upper bar: Greenholm's barracks, given two soldiers to train
# by their key, shows the job in training in its frame; a click on that entry sends one cancel.
# The command log holds the two training orders and the cancel; the soldier left in the queue
# comes out of the barracks when its drill ends. Under SDL's dummy video driver.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

# The bytes of the pixel (x, y) of a BMP, in hex.
pixel() {
    local f="$1" x="$2" y="$3"
    local off w h bpp bytes row r
    off=$(od -An -tu4 -j10 -N4 "$f" | tr -d ' ')
    w=$(od -An -td4 -j18 -N4 "$f" | tr -d ' ')
    h=$(od -An -td4 -j22 -N4 "$f" | tr -d ' ')
    bpp=$(od -An -tu2 -j28 -N2 "$f" | tr -d ' ')
    bytes=$((bpp / 8))
    row=$(((w * bytes + 3) / 4 * 4))
    if ((h > 0)); then r=$((h - 1 - y)); else r=$y; fi
    od -An -tx1 -j$((off + r * row + x * bytes)) -N$bytes "$f" | tr -d ' \n'
}

# The bars refresh on the game's frame clock, so with --frame-ms the new jobs show at the same
# frames on every machine, with the shipped refresh period.
(cd "$tmp" &&
    XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$zr" --game --frame-ms 50 --ticks 140 --objects-at 140 --log-commands "$tmp/commands.txt" \
        --input-script "$src/tests/fixtures/input/queue_train.txt" "$src/content" > "$tmp/out.txt" 2>&1) ||
    { echo "zr failed:"; cat "$tmp/out.txt"; exit 1; } >&2
for f in queue_none queue_two queue_one; do [ -s "$tmp/$f.bmp" ] || fail "no $f picture"; done
grep -q "Cannot load the interface bar" "$tmp/out.txt" && fail "a bar did not load"
# The queue row lies at x 440.. y 34.. of the upper bar; the training job's frame is 2 pixels wide.
# One of the two pictures taken while the barracks trains must show the entry (after the cancel
# the second soldier trains).
none=$(pixel "$tmp/queue_none.bmp" 441 50)
[ "$(pixel "$tmp/queue_two.bmp" 441 50)" != "$none" ] || [ "$(pixel "$tmp/queue_one.bmp" 441 50)" != "$none" ] ||
    fail "no queue entry for the barracks"
trains=$(grep -c "^CZRCmdUI " "$tmp/commands.txt" || true)
cancels=$(grep -c "^CZRCmdCancelCmd " "$tmp/commands.txt" || true)
[ "$trains" = 2 ] || fail "$trains training orders sent, not 2: $(cat "$tmp/commands.txt")"
[ "$cancels" = 1 ] || fail "$cancels cancels sent, not 1: $(cat "$tmp/commands.txt")"
# The map's four soldiers of player 1 (the guard's two, the hero's escort of two) and the one
# trained (the drill takes 8 s after the cancel).
soldiers=$(grep -c "^object [0-9]* Soldier owner 1 " "$tmp/out.txt" || true)
[ "$soldiers" = 5 ] || fail "$soldiers soldiers of player 1 at tick 140, not 5: $(grep '^object' "$tmp/out.txt")"
echo "zr queue: ok"
