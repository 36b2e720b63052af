#!/usr/bin/env bash
# zr -edit opens the editor on the pack that "LastMap" of the user's zrSettings.ini names (else
# the empty scenario) and draws its map: a copy of the demo scenario pack as the last map shows
# its town, an unreadable last map falls back to packs/emptyscn and forgets the name. The input
# script closes the window, which ends the program cleanly; without changes nothing is asked and
# nothing is written; the empty packs match their sources. Under SDL's dummy video driver, and on a real X display (Xvfb) when xvfb-run is
# installed (otherwise that half says it is skipped).
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# The empty packs are what their sources make.
bash "$src/tools/make_editor_packs.sh" "$1" --check > "$tmp/packs.txt" || { echo "editor packs:"; cat "$tmp/packs.txt"; exit 1; } >&2
cp -r "$src/content" "$tmp/data"
cp "$src/content/Scenarios/Fordvale.bfhp" "$tmp/data/Scenarios/Fixture.bfhp"
printf 'wait 30\nshot shot.bmp\nwait 5\nclose\n' > "$tmp/shot.txt"

# One editor run in its own folders; the picture's name is given back in $tmp/<name>/shot.bmp.
run() {
    local name="$1" lastmap="$2"
    shift 2
    local home="$tmp/$name"
    mkdir -p "$home/tarnquill"
    [ -n "$lastmap" ] && printf '[Editor]\r\nLastMap=%s\r\n' "$lastmap" > "$home/tarnquill/zrSettings.ini"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$@" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
            pid=$!
            for i in $(seq 1 240); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running after the window closed"; exit 1; fi
            wait $pid' "$zr" "$tmp/shot.txt" "$tmp/data") || { echo "zr -edit ($name) failed:"; cat "$home/out.txt"; exit 1; } >&2
    [ -s "$home/shot.bmp" ] || { echo "no picture ($name)"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "Editor: Do you want" "$home/out.txt"; then echo "a question was asked ($name)"; cat "$home/out.txt"; exit 1; fi >&2
}

before=$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")
SDL_VIDEODRIVER=dummy run fixture Scenarios/Fixture env
grep -q "Editing Scenarios/Fixture, map Fordvale" "$tmp/fixture/out.txt" || { echo "the fixture pack was not edited"; cat "$tmp/fixture/out.txt"; exit 1; } >&2
[ "$(cksum < "$tmp/data/Scenarios/Fixture.bfhp")" = "$before" ] || { echo "the pack changed without a save" >&2; exit 1; }

SDL_VIDEODRIVER=dummy run fallback Scenarios/Missing env
grep -q "Editing packs/emptyscn, map 1" "$tmp/fallback/out.txt" || { echo "no fall-back to the empty scenario"; cat "$tmp/fallback/out.txt"; exit 1; } >&2
tr -d "\r" < "$tmp/fallback/tarnquill/zrSettings.ini" | grep "^LastMap=$" > /dev/null || { echo "the broken last map was kept"; cat "$tmp/fallback/tarnquill/zrSettings.ini"; exit 1; } >&2
cmp -s "$tmp/fixture/shot.bmp" "$tmp/fallback/shot.bmp" && { echo "the fixture and the empty map look the same" >&2; exit 1; }

if command -v xvfb-run > /dev/null; then
    run x11 Scenarios/Fixture env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
    grep -q "Editing Scenarios/Fixture, map Fordvale" "$tmp/x11/out.txt" || { echo "Xvfb: the fixture pack was not edited"; cat "$tmp/x11/out.txt"; exit 1; } >&2
    cp "$tmp/x11/shot.bmp" "$(dirname "$1")/zr_editor_shot.bmp"
    echo "picture under Xvfb: $(dirname "$1")/zr_editor_shot.bmp"
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the Xvfb run is skipped"
fi
echo "zr -edit: fixture pack, fall-back and pictures checked"
