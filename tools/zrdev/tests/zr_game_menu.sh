#!/usr/bin/env bash
# The game menu, the save and load dialogs, quick save and load, the options dialog over a game and
# the end-of-game menu driven by scripted input (tests/fixtures/input/game_menu_journey.txt): main
# menu -> Skirmish with a computer player -> the game -> Escape -> Save "first" (first.snr and its
# 200 x 150 picture first.snr.bmp in the profile folder: the game, without the dialogs) -> Escape
# -> Load it (the game goes on from the saved tick with the state hashes it had: every tick played
# again prints the same hashes) -> F6, F9 (the same again through the quick save) -> Escape ->
# Options (the music volume dragged down: the music's amplitude drops; Cancel leaves [Options] as
# it was) -> the game menu again -> Surrender -> the end-of-game menu ("You lose", its picture
# showing the loss) -> Statistics -> Quit -> the main menu. A picture of each dialog. Under SDL's
# dummy drivers, and under Xvfb with SDL's disk audio driver when xvfb-run is installed
# (otherwise that half says it is skipped).
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_game_menu.sh: $*" >&2; exit 1; }

# The end-of-game menu's picture of a loss, as menu_end.bmp shows it (made from
# content/art/menus/endgame.art).
end_picture=017379371f2560f9ad69f4a6ca1466d4

check() {  # check NAME AUDIO-FILE-OR-EMPTY COMMAND...
    local name="$1" audio="$2"
    shift 2
    local d="$tmp/$name"
    mkdir -p "$d/run" "$d/data/tarnquill"
    # Stored options: the dialog's Cancel must leave them as they are.
    printf '[Options]\r\nReverseSpeakers=0\r\nMusic=1\r\nMusicVolume=50\r\n' > "$d/data/tarnquill/zrSettings.ini"
    local poller=""
    if [ -n "$audio" ]; then
        # The sound output's size sampled with the time all along the run: the size at the moment
        # a picture was written (its file's time) marks where the music is compared, however late
        # a loaded machine lets this sampler look.
        (for _ in $(seq 6000); do
            [ -e "$d/zr.done" ] && break
            n=$(stat -c %s "$audio" 2> /dev/null || echo 0)
            echo "$EPOCHREALTIME $n" >> "$d/sizes.txt"
            sleep 0.05
        done) &
        poller=$!
    fi
    local rc=0
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d/run" XDG_DATA_HOME="$d/data" XDG_CONFIG_HOME="$d/config" \
            SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --frame-ms 50 --hashes --input-script "$fixtures/game_menu_journey.txt" "$src/content" \
            > "$d/out.txt" 2> "$d/err.txt") || rc=$?
    touch "$d/zr.done"
    [ -z "$poller" ] || wait "$poller"
    [ "$rc" = 0 ] || fail "$name: zr failed: $(tail -n 20 "$d/out.txt" "$d/err.txt")"
    grep -q "ended before the input script" "$d/out.txt" "$d/err.txt" && fail "$name: the script did not finish"
    grep -qi "menuini/[a-z]*\.ini: " "$d/err.txt" && fail "$name: a layout did not load: $(grep -i 'menuini/[a-z]*\.ini: ' "$d/err.txt" | head -3)"
    grep -q "Can't load required" "$d/err.txt" && fail "$name: a layout is missing: $(grep "Can't load required" "$d/err.txt" | head -3)"
    local profile="$d/data/tarnquill/profiles/noname"
    [ -s "$profile/first.snr" ] || fail "$name: no first.snr in the profile: $(ls -la "$profile" 2>&1)"
    [ -s "$profile/first.snr.bmp" ] || fail "$name: no first.snr.bmp"
    python3 - "$profile/first.snr.bmp" <<'PY' || fail "$name: the picture is not 200 x 150"
import struct, sys
d = open(sys.argv[1], 'rb').read()
w, h = struct.unpack_from('<ii', d, 18)
sys.exit(0 if (w, abs(h)) == (200, 150) else 1)
PY
    # The picture is the game as it was before the menu opened, not the dialogs over it: the map
    # view's rows of the picture (between the bars) match the game's picture scaled down.
    python3 - "$profile/first.snr.bmp" "$d/menu_before.bmp" "$src/tools/zrdev/tests/lib" <<'PY' ||
import struct, sys
sys.path.insert(0, sys.argv[3])
from bmp_pixels import load
def size(path):
    w, h = struct.unpack_from('<ii', open(path, 'rb').read(), 18)
    return w, abs(h)
thumb, shot = load(sys.argv[1]), load(sys.argv[2])
sw, sh = size(sys.argv[2])
def near(a, b):
    return all(abs(p - q) <= 8 for p, q in zip(a, b))
points = [(x, y) for y in range(40, 110, 2) for x in range(10, 190, 2)]
alike = sum(1 for x, y in points if near(thumb(x, y), shot(x * sw // 200, y * sh // 150))) / len(points)
print(f"the saved game's picture matches the game in {alike:.0%} of its middle")
sys.exit(0 if alike >= 0.8 else 1)
PY
        fail "$name: first.snr.bmp does not show the game (the dialogs drawn over it?)"
    ls "$profile"/*.snr | grep -v '/first\.snr$' > /dev/null || fail "$name: F6 wrote no quick save: $(ls "$profile")"
    grep -q "File error" "$d/err.txt" && fail "$name: a file error was shown: $(grep 'File error' "$d/err.txt")"
    # Each load went back to the saved tick: ticks printed again, and each time alike.
    python3 - "$d/out.txt" <<'PY' || fail "$name: a loaded game did not go on as the saved one"
import sys
# The first line of each tick, before each load and after it (a load goes back in ticks; a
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
if len(runs) != 3:
    print("expected two loads (the dialog's and F9's), saw", len(runs) - 1); sys.exit(1)
for n in (1, 2):
    before, after = runs[n - 1], runs[n]
    both = sorted(set(before) & set(after))
    if len(both) < 3:
        print("load", n, "ticks played again:", both); sys.exit(1)
    bad = [t for t in both if before[t] != after[t]]
    if bad:
        print("load", n, "tick", bad[0], "differs:"); print(before[bad[0]]); print(after[bad[0]]); sys.exit(1)
    print(f"load {n}: ticks {both[0]} to {both[-1]} played again, alike")
PY
    local shots="menu_game menu_save menu_load quick_loaded menu_game_before_options menu_options menu_options_dragged
        menu_game_after_options menu_surrender menu_end menu_statistics menu_main"
    local f
    for f in $shots; do [ -s "$d/$f.bmp" ] || fail "$name: no $f.bmp"; done
    # Each dialog shows a different picture; the drag moved the slider.
    local sums
    sums=$(cd "$d" && md5sum menu_game.bmp menu_save.bmp menu_load.bmp menu_options.bmp menu_options_dragged.bmp \
        menu_surrender.bmp menu_end.bmp menu_statistics.bmp menu_main.bmp | cut -d' ' -f1 | sort -u | wc -l)
    [ "$sums" = 9 ] || fail "$name: the nine pictures of the dialogs are not all different"
    # The options dialog took the menu's place, and Cancel brought the menu back as it was (the
    # menu's 260 x 306 pixels in the middle of the window alike but for its rounded corners, where
    # the water behind it moves on).
    python3 - "$d/menu_game_before_options.bmp" "$d/menu_game_after_options.bmp" <<'PY' ||
import struct, sys
def menu(path):
    d = open(path, 'rb').read()
    off = struct.unpack_from('<I', d, 10)[0]
    w, h = struct.unpack_from('<ii', d, 18)
    bytes_per_pixel = struct.unpack_from('<H', d, 28)[0] // 8
    stride = (w * bytes_per_pixel + 3) // 4 * 4
    left, top = (w - 260) // 2 + 3, (abs(h) - 306) // 2 + 3
    rows = []
    for y in range(top, top + 300):
        row = abs(h) - 1 - y if h > 0 else y
        start = off + row * stride + left * bytes_per_pixel
        rows.append(d[start:start + 254 * bytes_per_pixel])
    return rows
sys.exit(0 if menu(sys.argv[1]) == menu(sys.argv[2]) else 1)
PY
        fail "$name: the game menu did not come back as it was after the options' Cancel"
    local settings="$d/data/tarnquill/zrSettings.ini"
    grep -q "^MusicVolume=50" "$settings" && grep -q "^Music=1" "$settings" ||
        fail "$name: Cancel changed [Options]: $(cat "$settings")"
    grep -q "You lose" "$d/err.txt" "$d/out.txt" || fail "$name: the end-of-game menu did not say \"You lose\""
    # Its picture (400 x 104 at (20, 44) of the 440 x 330 menu, centred) is the art's row of a
    # loss, with no message over it after a surrender: always the same pixels.
    local picture
    picture=$(python3 - "$d/menu_end.bmp" "$src/tools/zrdev/tests/lib" <<'PY'
import hashlib, sys
sys.path.insert(0, sys.argv[2])
from bmp_pixels import load
pixel = load(sys.argv[1])
left, top = (1024 - 440) // 2 + 20, (768 - 330) // 2 + 44
print(hashlib.md5(bytes(c for y in range(top, top + 104) for x in range(left, left + 400) for c in pixel(x, y))).hexdigest())
PY
)
    [ "$picture" = "$end_picture" ] || fail "$name: the end-of-game picture changed: $picture (menu_end.bmp)"
    grep -q "Main menu: profile noname" "$d/err.txt" || fail "$name: no main menu"
    [ "$(grep -c 'Main menu: profile noname' "$d/err.txt")" -ge 2 ] || fail "$name: Quit did not lead back to the main menu"
    if [ -n "$audio" ]; then
        python3 - "$audio" "$d/sizes.txt" "$d" <<'PY' || fail "$name: the music did not get quieter"
import array, math, os, sys
data = open(sys.argv[1], "rb").read()
samples = sorted((float(t), int(n)) for t, n in (line.split() for line in open(sys.argv[2]) if len(line.split()) == 2))
def size_at(t):
    # Straight between the samples either side (the sound is written at a steady pace).
    before = [s for s in samples if s[0] <= t]
    after = [s for s in samples if s[0] > t]
    if not before or not after:
        return (before or after)[-1 if before else 0][1]
    (t0, n0), (t1, n1) = before[-1], after[0]
    return int(n0 + (n1 - n0) * (t - t0) / (t1 - t0))
marks = [os.path.getmtime(os.path.join(sys.argv[3], m + ".bmp"))
         for m in ("menu_game_before_options", "menu_options", "menu_options_dragged")]
a, b, c = (size_at(t) // 4 * 4 for t in marks)
print("sound output at the three pictures:", a, b, c, "bytes")
def rms(start, end):
    # Over the stretches where music plays: between two tracks the player waits its next check
    # (2 s of the game's clock, longer in real time on a loaded machine), and silence is no level.
    total, count = 0, 0
    for at in range(start, end, 8820):  # 0.05 s blocks
        s = array.array("h", data[at:min(at + 8820, end)])
        if any(s):
            total += sum(v * v for v in s)
            count += len(s)
    return math.sqrt(total / max(count, 1))
# The music at its stored volume (50, 5 dB down) while the game menu and the dialog open, against
# the time after the drag down to 1 (10 dB down: 0.57 of the amplitude), past the first fifth (the
# sound the mixer had queued before the drag).
loud, quiet = rms(a, b), rms((b + (c - b) // 5) // 4 * 4, c)
print(f"music amplitude: {loud:.0f} before the drag, {quiet:.0f} after it ({b - a} and {c - b} bytes)")
sys.exit(0 if b - a >= 44100 and c - b >= 88200 and loud > 0 and quiet < loud * 0.75 else 1)
PY
    fi
    echo "$name: saved, loaded and quick-loaded alike, options cancelled over the game menu, surrendered, quit to the main menu"
}

check dummy "" env SDL_VIDEODRIVER=dummy timeout 300
if command -v xvfb-run > /dev/null; then
    # The disk audio driver writes the sound it would play into a file, read for the music's level.
    check x11 "$tmp/x11/audio.raw" env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/x11/audio.raw" \
        timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "zr_game_menu.sh: xvfb-run not installed, the Xvfb runs are skipped"
fi
echo ok
