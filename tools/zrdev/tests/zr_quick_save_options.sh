#!/usr/bin/env bash
# zr's quick save and quick load, and the options dialog of the main menu, driven by scripted
# input. The demo game (tests/fixtures/input/quick_save_load.txt): F6 at tick 10 writes
# "quicksave.snr" into the profile's folder, F9 at tick 20 loads it, and the game goes on from the
# saved tick with the hashes it had then (every tick played twice prints the same time and hashes
# twice; the objects' running checksum is not part of a saved game and starts again). The
# main menu (options_front.txt): Options shows the dialog (a picture), dragging the music volume
# down changes it (another picture) and turns the music down, Cancel stores nothing (the
# [Options] section keeps MusicVolume=50), and Options again with Music off and OK stores Music=0.
# The music's amplitude in SDL's disk driver output drops. Choosing 800 x 600 and OK
# (options_resolution.txt) stores "Resolution=0" and the front end starts again in a window of
# that size. Under SDL's dummy video driver, and on a
# real X display (Xvfb) when xvfb-run is installed.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_quick_save_options.sh: $*" >&2; exit 1; }

run() {  # run NAME SCRIPT ZR-ARGUMENTS -- WRAPPER...
    local name="$1" script="$2" args=()
    shift 2
    while [ "$1" != "--" ]; do args+=("$1"); shift; done
    shift
    local d="$tmp/$name"
    mkdir -p "$d/run"
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d/run" XDG_DATA_HOME="$d/data" XDG_CONFIG_HOME="$d/config" \
            SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$d/audio.raw" ZR_DEBUG_OUTPUT=1 \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" "${args[@]}" --frame-ms 50 --input-script "$fixtures/$script" "$src/content" \
            > "$d/out.txt" 2> "$d/err.txt") ||
        fail "zr ($name) failed: $(tail -n 5 "$d/out.txt" "$d/err.txt")"
    grep -q "ended before the input script" "$d/out.txt" && fail "the script did not finish ($name)"
    grep -q "Can't load required" "$d/err.txt" && fail "a layout is missing ($name): $(grep "Can't load required" "$d/err.txt")"
    return 0
}

check() {
    local kind="$1"
    shift
    # F6, then F9.
    run "$kind-quick" quick_save_load.txt --game --ticks 40 --hashes -- "$@"
    local d="$tmp/$kind-quick"
    [ -s "$d/data/tarnquill/profiles/noname/quicksave.snr" ] || fail "no quick save in the profile's folder ($kind)"
    [ -s "$d/quick_loaded.bmp" ] || fail "no picture after the quick load ($kind)"
    grep -q "^game: tick 40, " "$d/out.txt" || fail "the game did not play to tick 40 ($kind): $(tail -3 "$d/out.txt")"
    python3 - "$d/out.txt" <<'PY' || fail "the loaded game did not go on as saved ($kind)"
import collections, sys
lines = collections.defaultdict(list)
for line in open(sys.argv[1]):
    if line.startswith("tick "):
        lines[int(line.split()[1])].append(line.split(" objects ")[0].strip())
twice = sorted(t for t, v in lines.items() if len(v) > 1)
if not twice:
    sys.exit("no tick was played twice: nothing was loaded")
for t in twice:
    if len(set(lines[t])) != 1:
        sys.exit("tick %d differs after the load:\n%s" % (t, "\n".join(lines[t])))
print("ticks %d..%d played again with the same hashes" % (twice[0], twice[-1]))
PY

    # The options of the main menu, over stored options.
    d="$tmp/$kind-options"
    mkdir -p "$d/data/tarnquill"
    printf '[Options]\r\nReverseSpeakers=0\r\nMusic=1\r\nMusicVolume=50\r\n' > "$d/data/tarnquill/zrSettings.ini"
    run "$kind-options" options_front.txt -- "$@"
    grep -q "^game: none played$" "$d/out.txt" || fail "the main menu did not end with Quit ($kind): $(tail -3 "$d/out.txt")"
    local f
    for f in options_front options_dragged options_cancelled; do [ -s "$d/$f.bmp" ] || fail "no $f.bmp ($kind)"; done
    cmp -s "$d/options_front.bmp" "$d/options_dragged.bmp" && fail "the drag did not move the slider ($kind)"
    local settings="$d/data/tarnquill/zrSettings.ini"
    grep -q "^MusicVolume=50" "$settings" || fail "Cancel stored the dragged volume ($kind): $(cat "$settings")"
    grep -q "^Music=0" "$settings" || fail "OK did not store Music off ($kind): $(cat "$settings")"
    python3 - "$d/audio.raw" <<'PY' || fail "the music did not get quieter ($kind)"
import array, math, sys
data = open(sys.argv[1], "rb").read()
samples = array.array("h", data[: len(data) // 2 * 2])
if len(samples) < 1000:
    sys.exit("too little sound output")
def rms(part):
    return math.sqrt(sum(s * s for s in part) / max(len(part), 1))
# Twenty stretches in time: the music comes in, gets quieter when its volume is dragged down and
# falls silent once it is switched off.
n = len(samples)
levels = [rms(samples[i * n // 20:(i + 1) * n // 20]) for i in range(20)]
print("music amplitude over time: " + " ".join("%.0f" % v for v in levels))
if not (max(levels) > 0 and levels[-1] < max(levels) / 2):
    sys.exit(1)
PY

    # Another resolution: the front end again at its size.
    run "$kind-resolution" options_resolution.txt -- "$@"
    d="$tmp/$kind-resolution"
    grep -q "^screenshot: .*res_after.bmp, 800 x 600$" "$d/out.txt" ||
        fail "the front end did not come back at 800 x 600 ($kind): $(grep screenshot "$d/out.txt")"
    grep -q "^Resolution=0" "$d/data/tarnquill/zrSettings.ini" || fail "the resolution was not stored ($kind)"
    grep -q "^game: none played$" "$d/out.txt" || fail "Quit did not end the front end at 800 x 600 ($kind)"
    echo "$kind: quick save and load keep the hashes; options: Cancel kept [Options], OK stored Music=0 and 800 x 600"
}

check dummy env SDL_VIDEODRIVER=dummy
if command -v xvfb-run > /dev/null; then
    check xvfb env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "xvfb-run is not installed: the X display half is skipped"
fi
