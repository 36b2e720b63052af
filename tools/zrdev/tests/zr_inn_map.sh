#!/usr/bin/env bash
# zr's inn map in the demo adventure (tests/fixtures/input/inn_travel.txt), used as a player would:
# opened by the Travel command of Hillford's "HillInn" (selected with a click), a click on the
# Market Inn of the same map moves the party there without a change of maps (at tick 30 the hero
# keeps its handle and stands by the Market Inn); opened again by the Market Inn's Travel, a click
# on Riverend's inn changes maps (at tick 60 the hero stands by Riverend's inn). The pictures show the window over the game. Under SDL's dummy driver, and on a real X
# display (Xvfb) when xvfb-run is installed.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zr_inn_map.sh: $*" >&2; exit 1; }

# Whether an object line of the class stands within 600 units of the point.
near() {
    awk -v cls="$2" -v x="$3" -v y="$4" '$1 == "object" && $3 == cls { dx = $7 - x; dy = $8 - y; if (dx * dx + dy * dy < 360000) found = 1 }
        END { exit found ? 0 : 1 }' "$1"
}

run() {
    local name="$1"
    shift
    local d="$tmp/$name"
    mkdir -p "$d"
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d" XDG_DATA_HOME="$d" XDG_CONFIG_HOME="$d" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" timeout 300 "$zr" --game --settings data/adventure.xml --frame-ms 50 --ticks 70 --objects-at 30 --objects-at 60 \
            --input-script "$src/tests/fixtures/input/inn_travel.txt" "$src/content" > "$d/out.txt" 2>&1) ||
        fail "zr ($name) failed: $(tail -5 "$d/out.txt")"
    grep -q "ended before the input script" "$d/out.txt" && fail "the script did not finish ($name)"
    grep -q "Can't load required" "$d/out.txt" && fail "a layout is missing ($name): $(grep "Can't load" "$d/out.txt")"
    grep -q "cannot be loaded" "$d/out.txt" && fail "a picture is missing ($name): $(grep "cannot be loaded" "$d/out.txt")"
    for f in inn_selected inn_hover inn_from_market inn_riverend; do [ -s "$d/$f.bmp" ] || fail "no picture $f ($name)"; done
    grep -q "^game: tick 70, " "$d/out.txt" || fail "the game did not play on to tick 70 ($name): $(tail -3 "$d/out.txt")"
    # The first listing (tick 30): Hillford, the hero by the Market Inn with its first handle.
    awk '/^object /{ n = 1 } n && !/^object / { exit } n' "$d/out.txt" > "$d/tick30.txt"
    grep -q "^object 26 Inn owner 1 pos 1536 1536 " "$d/tick30.txt" || fail "tick 30 is not on Hillford ($name): $(cat "$d/tick30.txt")"
    grep -q "^object 3 Hero " "$d/tick30.txt" || fail "the hero changed its handle on Hillford ($name)"
    near "$d/tick30.txt" Hero 1536 1536 || fail "the party is not by the Market Inn ($name): $(grep Hero "$d/tick30.txt")"
    # The last listing (tick 60): Riverend, the hero by its inn.
    tac "$d/out.txt" | awk '/^object /{ n = 1 } n && !/^object / { exit } n' > "$d/tick60.txt"
    grep -q " Inn owner 1 pos 512 768 " "$d/tick60.txt" || fail "tick 60 is not on Riverend ($name): $(cat "$d/tick60.txt")"
    near "$d/tick60.txt" Hero 512 768 || fail "the party is not by Riverend's inn ($name): $(grep Hero "$d/tick60.txt")"
    echo "$name: the party moved to the Market Inn on Hillford, then travelled to Riverend's inn"
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
    run xvfb timeout 180 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "xvfb-run is not installed: the X display half is skipped"
fi
