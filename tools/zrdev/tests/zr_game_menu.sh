#!/usr/bin/env bash
# The game menu, the save and load dialogs and the end-of-game menu driven by scripted input
# (tests/fixtures/input/game_menu_journey.txt): main menu -> Skirmish with a computer player ->
# the game -> Escape -> Save "first" (first.snr and its 200 x 150 picture first.snr.bmp in the
# profile folder) -> Escape -> Load it (the game goes on from the saved tick with the state hashes
# it had: every tick played again prints the same hashes) -> Surrender -> the end-of-game menu ->
# Statistics -> Quit -> the main menu. A picture of each dialog. Under SDL's dummy drivers, and
# under Xvfb when xvfb-run is installed (otherwise that half says it is skipped).
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_game_menu.sh: $*" >&2; exit 1; }

check() {  # check NAME COMMAND...
    local name="$1"
    shift
    local d="$tmp/$name"
    mkdir -p "$d/run"
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d/run" XDG_DATA_HOME="$d/data" XDG_CONFIG_HOME="$d/config" \
            SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --frame-ms 50 --hashes --input-script "$fixtures/game_menu_journey.txt" "$src/content" \
            > "$d/out.txt" 2> "$d/err.txt") ||
        fail "$name: zr failed: $(tail -n 20 "$d/out.txt" "$d/err.txt")"
    grep -q "ended before the input script" "$d/out.txt" "$d/err.txt" && fail "$name: the script did not finish"
    grep -qi "menuini/[a-z]*\.ini: " "$d/err.txt" && fail "$name: a layout did not load: $(grep -i 'menuini/[a-z]*\.ini: ' "$d/err.txt" | head -3)"
    local profile="$d/data/tarnquill/profiles/noname"
    [ -s "$profile/first.snr" ] || fail "$name: no first.snr in the profile: $(ls -la "$profile" 2>&1)"
    [ -s "$profile/first.snr.bmp" ] || fail "$name: no first.snr.bmp"
    python3 - "$profile/first.snr.bmp" <<'PY' || fail "$name: the picture is not 200 x 150"
import struct, sys
d = open(sys.argv[1], 'rb').read()
w, h = struct.unpack_from('<ii', d, 18)
sys.exit(0 if (w, abs(h)) == (200, 150) else 1)
PY
    grep -q "File error" "$d/err.txt" && fail "$name: a file error was shown: $(grep 'File error' "$d/err.txt")"
    # The load went back to the saved tick: ticks printed twice, and each time alike.
    python3 - "$d/out.txt" <<'PY' || fail "$name: the loaded game did not go on as the saved one"
import sys
# The first line of each tick, before the load and after it (the load goes back in ticks; a
# paused game prints its tick again each frame).
runs, last = [{}], 0
for line in open(sys.argv[1]):
    if not (line.startswith('tick ') and ' hash ' in line):
        continue
    tick = int(line.split()[1])
    if tick < last:
        runs.append({})
    last = tick
    # The objects' running checksum is not part of a saved game: it starts anew with the load.
    runs[-1].setdefault(tick, line.split(' objects ')[0].strip())
if len(runs) != 2:
    print("expected one load, saw", len(runs) - 1); sys.exit(1)
both = sorted(set(runs[0]) & set(runs[1]))
if len(both) < 3:
    print("ticks played again:", both); sys.exit(1)
bad = [t for t in both if runs[0][t] != runs[1][t]]
if bad:
    print("tick", bad[0], "differs after the load:"); print(runs[0][bad[0]]); print(runs[1][bad[0]]); sys.exit(1)
print(f"ticks {both[0]} to {both[-1]} played again after the load, alike")
PY
    for f in menu_game menu_save menu_load menu_surrender menu_end menu_statistics menu_main; do
        [ -s "$d/$f.bmp" ] || fail "$name: no $f.bmp"
    done
    # Each step shows a different picture.
    local sums
    sums=$(cd "$d" && md5sum menu_game.bmp menu_save.bmp menu_load.bmp menu_surrender.bmp menu_end.bmp menu_statistics.bmp menu_main.bmp |
        cut -d' ' -f1 | sort -u | wc -l)
    [ "$sums" = 7 ] || fail "$name: the seven pictures are not all different"
    grep -q "Main menu: profile noname" "$d/err.txt" || fail "$name: no main menu"
    [ "$(grep -c 'Main menu: profile noname' "$d/err.txt")" -ge 2 ] || fail "$name: Quit did not lead back to the main menu"
    echo "$name: saved, loaded and played on alike, surrendered, quit to the main menu"
}

check dummy env SDL_VIDEODRIVER=dummy timeout 300
if command -v xvfb-run > /dev/null; then
    # The disk audio driver writes the sound it would play into a file nobody reads.
    check x11 env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout 300 xvfb-run -a -s "-screen 0 1024x768x24"
else
    echo "zr_game_menu.sh: xvfb-run not installed, the Xvfb runs are skipped"
fi
echo ok
