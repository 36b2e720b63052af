#!/usr/bin/env bash
# zr plays the demo in its window on a simulated clock (--frame-ms) and saves the window's
# picture at a tick: the map view with terrain, buildings and units. The same run gives the same
# picture every time: under SDL's dummy video driver, and twice on a real X display (Xvfb) when
# xvfb-run is installed (otherwise that half says it is skipped). The Xvfb picture stays beside the
# programs as zr_window_shot.bmp for a person to look at.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# Each run keeps its own single-instance lock, logs and settings, so other tests' zr runs neither
# block it nor see its files.
run() {
    local name="$1"
    shift
    mkdir -p "$tmp/$name"
    XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$@" "$zr" --game --frame-ms 50 --screenshot-at 40 "$tmp/$name.bmp" --ticks 41 "$src/content" > "$tmp/$name.txt" 2>&1 ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    grep -q "^screenshot: " "$tmp/$name.txt" || { echo "no screenshot ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    grep -q "^game: tick 41, game time 6000 ms$" "$tmp/$name.txt" || { echo "game end ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
}

SDL_VIDEODRIVER=dummy run dummy env
[ "$(stat -c %s "$tmp/dummy.bmp")" -gt 100000 ] || { echo "dummy picture too small" >&2; exit 1; }

if command -v xvfb-run > /dev/null; then
    run x1 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1280x1024x24"
    run x2 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1280x1024x24"
    a=$(cksum < "$tmp/x1.bmp")
    b=$(cksum < "$tmp/x2.bmp")
    [ "$a" = "$b" ] || { echo "the two pictures under Xvfb differ: $a / $b" >&2; exit 1; }
    cp "$tmp/x1.bmp" "$(dirname "$1")/zr_window_shot.bmp"
    echo "picture under Xvfb: $a ($(dirname "$1")/zr_window_shot.bmp)"
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the Xvfb run is skipped"
fi
