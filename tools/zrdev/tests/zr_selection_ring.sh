#!/usr/bin/env bash
# Selection rings on the screen (tests/fixtures/input/ring_drag.txt): a drag box-selects Greenholm's
# soldiers and the archer, their white rings show, and once the three have walked off the field
# nothing white is left where they stood: the picture there has as few white pixels as before the
# drag (no piece of a ring, no piece of the drag's frame). Under SDL's dummy driver, and on a real
# X display (Xvfb) when xvfb-run is installed; the pictures of that run are left as
# build/test/zr_ring_{before,selected,after}.bmp for a person to look at.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# White pixels (each channel at least 240) in the box the drag covered, and a margin around it.
whites() {
    python3 - "$src/tools/zrdev/tests/lib" "$1" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import bmp_pixels
p = bmp_pixels.load(sys.argv[2])
print(sum(1 for y in range(280, 490) for x in range(470, 730) if min(p(x, y)) >= 240))
PY
}

run() {
    local name="$1"
    shift
    local d="$tmp/$name"
    mkdir -p "$d"
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d" XDG_DATA_HOME="$d" XDG_CONFIG_HOME="$d" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 45 --input-script "$src/tests/fixtures/input/ring_drag.txt" \
            "$src/content" > "$tmp/$name.txt" 2>&1) ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$tmp/$name.txt"; then echo "the script did not finish ($name)" >&2; exit 1; fi
    for s in before selected after; do
        [ -s "$d/ring_$s.bmp" ] || { echo "no picture ring_$s ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    done
    local before selected after
    before=$(whites "$d/ring_before.bmp")
    selected=$(whites "$d/ring_selected.bmp")
    after=$(whites "$d/ring_after.bmp")
    echo "$name: white pixels where the soldiers stood: $before before the drag, $selected selected, $after after they left"
    (( selected >= before + 60 )) || { echo "no rings on the selected soldiers ($name)" >&2; exit 1; }
    (( after <= before + 2 )) || { echo "a piece of a ring stayed behind ($name)" >&2; exit 1; }
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
    run x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
    for s in before selected after; do cp "$tmp/x11/ring_$s.bmp" "$(dirname "$1")/zr_ring_$s.bmp"; done
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run under X is skipped"
fi
