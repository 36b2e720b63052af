#!/usr/bin/env bash
# zr -edit and the integrity test behind the Test map button. On a copy of the demo adventure
# with a second map folder of the same map name (tests/fixtures/input/editor_integrity.txt) the
# report window opens over the editor with its lines, Close shuts it and the editor goes on, and
# no test game starts. On the demo adventure itself (editor_integrity_clean.txt) nothing is
# reported and the test game starts at once. Under Xvfb (skipped when xvfb-run is not installed):
# the scripts point at the buttons by window coordinates.
set -euo pipefail
zrdev="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
zr="$(dirname "$zrdev")/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zr_editor_integrity.sh: $*" >&2; exit 1; }
if ! command -v xvfb-run > /dev/null; then
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run is skipped"
    exit 0
fi
wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")
cp -r "$src/content" "$tmp/data"

# The faulty adventure: the demo's map twice, in two folders.
game="$tmp/faulty"
cp -r "$src/content/games/Lanternvale" "$game"
cp -r "$game/Maps/Lanternvale" "$game/Maps/Lanternvale2"
(cd "$game" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r f; do
    "$zrdev" bfhp put "$tmp/data/adventures/Fixture.bfhp" "$f" "$game/$f" > /dev/null
done

# One editor run on a pack with the input script; it must end by the script's close.
run() {
    local name="$1" pack="$2" script="$3"
    local home="$tmp/$name"
    mkdir -p "$home/tarnquill"
    printf '[Editor]\r\nLastMap=adventures/%s\r\n' "$pack" > "$home/tarnquill/zrSettings.ini"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
            pid=$!
            for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running"; exit 1; fi
            wait $pid' "$zr" "$script" "$tmp/data") || { echo "zr -edit ($name) failed:"; cat "$home/out.txt"; exit 1; } >&2
    grep -q "Editing adventures/$pack, map Lanternvale" "$home/out.txt" ||
        { echo "adventures/$pack was not edited"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$home/out.txt"; then fail "the script did not finish ($name)"; fi
}

run faulty Fixture "$src/tests/fixtures/input/editor_integrity.txt"
for p in start report closed report_again; do
    [ -s "$tmp/faulty/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$tmp/faulty/out.txt"; exit 1; } >&2
done
# The editor never left: one edit, no test game.
[ "$(grep -c "Editing adventures/Fixture" "$tmp/faulty/out.txt")" = 1 ] ||
    { echo "the editor restarted: a test game ran"; cat "$tmp/faulty/out.txt"; exit 1; } >&2

run clean Lanternvale "$src/tests/fixtures/input/editor_integrity_clean.txt"
for p in start playing; do
    [ -s "$tmp/clean/$p.bmp" ] || { echo "no picture $p.bmp"; cat "$tmp/clean/out.txt"; exit 1; } >&2
done

python3 - "$tmp" "$src/tools/zrdev/tests/lib" <<'PY'
import struct, sys

tmp = sys.argv[1]

sys.path.insert(0, sys.argv[-1])
from bmp_pixels import load

def share(a, b, box):
    # The share of the box's pixels (every second one) that differ between the pictures.
    x0, y0, x1, y1 = box
    points = [(x, y) for y in range(y0, y1, 2) for x in range(x0, x1, 2)]
    return sum(1 for x, y in points if a(x, y) != b(x, y)) / len(points)

faulty = {n: load(f"{tmp}/faulty/{n}.bmp") for n in ("start", "report", "closed", "report_again")}
clean = {n: load(f"{tmp}/clean/{n}.bmp") for n in ("start", "playing")}
window = (60, 70, 620, 630)   # inside the report window
bar = (0, 0, 1024, 80)        # the editor's command bar
checks = [
    ("the report window is shown", faulty["start"], faulty["report"], window, 0.3, 1),
    ("the report window is closed", faulty["start"], faulty["closed"], window, 0, 0.1),
    ("the report window opens again", faulty["report"], faulty["report_again"], window, 0, 0.05),
    ("the editor's bar stays", faulty["start"], faulty["closed"], bar, 0, 0.05),
    ("the test game replaces the editor", clean["start"], clean["playing"], bar, 0.3, 1),
]
for what, a, b, area, low, high in checks:
    s = share(a, b, area)
    print(f"{what}: {s:.0%}")
    if not low <= s <= high:
        sys.exit(f"{what}: the pictures differ in {s:.0%} of {area}, not {low:.0%}..{high:.0%}")
PY
cp "$tmp/faulty/report.bmp" "$(dirname "$zrdev")/zr_editor_integrity_shot.bmp"
cp "$tmp/clean/playing.bmp" "$(dirname "$zrdev")/zr_editor_integrity_playing.bmp"
echo "zr -edit: Test map shows the report window on a faulty adventure, Close keeps editing, the demo" \
    "adventure starts its test game; pictures: $(dirname "$zrdev")/zr_editor_integrity_shot.bmp," \
    "zr_editor_integrity_playing.bmp"
