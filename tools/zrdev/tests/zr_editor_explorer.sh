#!/usr/bin/env bash
# zr -edit with the scripted input of tests/fixtures/input/editor_explorer.txt: the command bar's
# New explorer opens two explorers one step apart, the map item of the second one's tree is
# selected, then Save as opens the save dialog on "scenarios/", a typed name and Enter save the
# empty scenario as a new pack. The pack then exists under scenarios/, and the editor reopens it
# (as the last map) without changing a byte. Under Xvfb when xvfb-run is installed, else under
# SDL's dummy video driver.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap "rm -rf \"$tmp\"" EXIT
fail() { echo "$*" >&2; exit 1; }
cp -r "$src/content" "$tmp/data"
printf 'wait 30\nshot shot.bmp\n' > "$tmp/shot.txt"

wrap=(env SDL_VIDEODRIVER=dummy)
if command -v xvfb-run > /dev/null; then
    wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): running under the dummy driver"
fi

# One editor run in its folder; it ends (as a closed window ends it) once the picture is there.
run() {
    local name="$1" script="$2" picture="$3" lastmap="$4"
    local home="$tmp/$name"
    mkdir -p "$home/tarnquill"
    [ -n "$lastmap" ] && printf '[Editor]\r\nLastMap=%s\r\n' "$lastmap" > "$home/tarnquill/zrSettings.ini"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
            pid=$!
            for i in $(seq 1 300); do [ -s "$3" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            sleep 2
            kill -TERM $pid 2>/dev/null || true
            wait $pid' "$zr" "$script" "$tmp/data" "$picture") || { echo "zr -edit ($name) failed:"; cat "$home/out.txt"; exit 1; } >&2
    [ -s "$home/$picture" ] || { echo "no picture ($name)"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$home/out.txt"; then fail "the script did not finish ($name)"; fi
}

run explorer "$src/tests/fixtures/input/editor_explorer.txt" saved.bmp ""
out="$tmp/explorer/out.txt"
grep -q "Editing packs/emptyscn, map 1" "$out" || { echo "the empty scenario was not edited"; cat "$out"; exit 1; } >&2
[ -s "$tmp/explorer/explorers.bmp" ] || fail "no picture of the explorers"
cmp -s "$tmp/explorer/explorers.bmp" "$tmp/explorer/saved.bmp" && fail "the save dialog left no trace on the screen"
pack=$(find "$tmp/data" "$tmp/explorer" -ipath "*/scenarios/explorertest.bfhp" -print -quit)
[ -n "$pack" ] || { echo "no pack under scenarios/"; cat "$out"; exit 1; } >&2
[ "$(head -c 4 "$pack")" = "HPFS" ] || fail "the saved pack is no pack"
cp "$tmp/explorer/explorers.bmp" "$(dirname "$1")/zr_editor_explorer_shot.bmp"

# Reopened as the last map: edited, and not a byte changed.
before=$(cksum < "$pack")
run reopen "$tmp/shot.txt" shot.bmp scenarios/explorertest
grep -qi "Editing scenarios/explorertest, map 1" "$tmp/reopen/out.txt" || { echo "the saved pack was not reopened"; cat "$tmp/reopen/out.txt"; exit 1; } >&2
[ "$(cksum < "$pack")" = "$before" ] || fail "reopening changed the pack"
echo "zr -edit: two explorers, save as scenarios/explorertest and its reopening checked; picture: $(dirname "$1")/zr_editor_explorer_shot.bmp"
