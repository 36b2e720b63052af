#!/usr/bin/env bash
# zr scrolls the demo with arrow keys read from an input script, and the terrain ambience follows
# the view: the camp's loop at the start, then the sea's over the water (and, as far as the
# scroll south gets, the plains' wind; ZR_DEBUG_OUTPUT=1 prints each sound started). Under SDL's dummy video driver,
# and on a real X display (Xvfb) when xvfb-run is installed; there the last picture is left at
# build/test/zr_scroll_shot.bmp for a person to look at.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

run() {
    local name="$1"
    shift
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
            ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 200 --input-script "$src/tests/fixtures/input/scroll_ambience.txt" \
            "$src/content" > "$tmp/$name.txt" 2> "$tmp/$name.err") ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt" "$tmp/$name.err"; exit 1; } >&2
    # The looping ambience (sound type 2) in the order it started.
    local loops
    loops=$(sed -n 's/^CreateSound \([A-Za-z]*\): .*(type 2,.*/\1/p' "$tmp/$name.err" | tr '\n' ' ')
    # How far the keys scroll follows the real clock, so the runs may end over other terrain:
    # the camp's loop comes first and the sea's follows it.
    case "$loops" in
    "CampLoop AmbientSeaspring "*) ;;
    *) echo "ambience while scrolling ($name): '$loops'" >&2; exit 1 ;;
    esac
    [ -s "$tmp/$name/scrolled.bmp" ] || { echo "no picture ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
}

run dummy env SDL_VIDEODRIVER=dummy
if command -v xvfb-run > /dev/null; then
    run x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1280x1024x24"
    cp "$tmp/x11/scrolled.bmp" "$(dirname "$1")/zr_scroll_shot.bmp"
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the run under X is skipped"
fi
echo "scrolling with the ambience: ok"
