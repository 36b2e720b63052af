#!/usr/bin/env bash
# zr shows the interface bars: with nothing selected the upper bar has no health bar; a box
# selection of Greenholm's soldiers fills it and the command bar offers their orders (the attack
# button first, at the left of the centred row); typing the attack shortcut starts targeting and
# the command bar shows only its cancel button, centred. Under SDL's dummy video driver, and on a
# real X display (Xvfb) when xvfb-run is installed (otherwise that half says it is skipped). The
# screen is 1024 x 768: the opening centres the view, so the clicks of the script fit that size.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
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

run() {
    local name="$1"
    shift
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 60 --input-script "$src/tests/fixtures/input/bars_attack.txt" \
            "$src/content" > "$tmp/$name.txt" 2>&1) || { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    local d="$tmp/$name"
    for f in bars_empty bars_selected bars_targeting; do [ -s "$d/$f.bmp" ] || fail "no $f picture ($name)"; done
    # The upper bar's health row lies at y 36..45 from x 84. The command bar is 54 high at the
    # bottom of the window; three 40-pixel buttons 4 apart are centred, the first cell's middle
    # 20 pixels into the row; the cancel button alone has its middle at the bar's middle.
    local w h glyph
    w=$(od -An -td4 -j18 -N4 "$d/bars_selected.bmp" | tr -d ' ')
    h=$(od -An -td4 -j22 -N4 "$d/bars_selected.bmp" | tr -d ' ')
    h=${h#-}
    local top=$((h - 54))
    local first=$(((w - 132) / 2 + 20))
    glyph=$(pixel "$d/bars_targeting.bmp" $((w / 2)) $((top + 27)))
    [ "$(pixel "$d/bars_selected.bmp" $first $((top + 20)))" = "$glyph" ] || fail "no attack button at the left of the row ($name)"
    [ "$(pixel "$d/bars_targeting.bmp" $first $((top + 20)))" != "$glyph" ] || fail "command buttons still shown while targeting ($name)"
    [ "$(pixel "$d/bars_selected.bmp" 100 40)" != "$(pixel "$d/bars_empty.bmp" 100 40)" ] ||
        fail "the upper bar shows no health for the selection ($name)"
    [ "$(pixel "$d/bars_selected.bmp" 100 40)" = "$(pixel "$d/bars_targeting.bmp" 100 40)" ] ||
        fail "the upper bar changed while targeting ($name)"
    grep -q "Cannot load the interface bar" "$tmp/$name.txt" && fail "a bar did not load ($name)"
    true
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
    run x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the Xvfb run is skipped"
fi
echo "zr bars: ok"
