#!/usr/bin/env bash
# zr plays the demo with mouse actions read from a script (--input-script): the actions travel
# through SDL's event queue, the window system, the view window and the in-game controller to
# the command pump. The march script box-selects Greenholm's soldiers and right-clicks the grass
# west of the field; after 80 ticks (--objects-at) they stand there. The same run gives the same
# objects, hashes and picture every time: under SDL's dummy video driver, and twice on a real X
# display (Xvfb) when xvfb-run is installed (otherwise that half says it is skipped). A script
# with a bad line stops zr before anything runs.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"

run() {
    local name="$1"
    shift
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 80 --objects-at 80 --screenshot-at 80 "$tmp/$name.bmp" \
            --input-script "$fixtures/march_across.txt" "$src/content" > "$tmp/$name.txt" 2>&1) ||
        { echo "zr ($name) failed:"; cat "$tmp/$name.txt"; exit 1; } >&2
    grep -q "^game: tick 80, game time 11850 ms$" "$tmp/$name.txt" || { echo "game end ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    [ -s "$tmp/$name/march_marker.bmp" ] || { echo "no marker picture ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
    # The soldiers and the archer (handles 7, 8, 9) stand within 100 of the clicked point.
    for h in 7 8 9; do
        line=$(grep "^object $h " "$tmp/$name.txt") || { echo "object $h missing ($name)"; cat "$tmp/$name.txt"; exit 1; } >&2
        read -r x y < <(echo "$line" | sed -E 's/.* pos (-?[0-9]+) (-?[0-9]+) .*/\1 \2/')
        if (( x < 20 || x > 220 || y < 810 || y > 1010 )); then
            echo "object $h is not where it was sent ($name): $line" >&2
            exit 1
        fi
    done
    grep "^object " "$tmp/$name.txt" > "$tmp/$name.objects"
}

SDL_VIDEODRIVER=dummy run dummy env
SDL_VIDEODRIVER=dummy run dummy2 env
cmp -s "$tmp/dummy.objects" "$tmp/dummy2.objects" || { echo "two runs left the objects in different places" >&2; exit 1; }
cmp -s "$tmp/dummy.bmp" "$tmp/dummy2.bmp" || { echo "two runs drew different pictures" >&2; exit 1; }

# Without the script the soldiers stay at home: the orders came from the script.
(cd "$tmp" && XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$zr" --game --frame-ms 50 --ticks 80 --objects-at 80 "$src/content" > "$tmp/plain.txt" 2>&1)
grep -q "^object 7 Soldier owner 1 pos 560 540 " "$tmp/plain.txt" || { echo "without a script the soldier moved"; cat "$tmp/plain.txt"; exit 1; } >&2

# A bad line: the error names it, and nothing runs (no game line).
if (cd "$tmp" && XDG_RUNTIME_DIR="$tmp" SDL_VIDEODRIVER=dummy "$zr" --game --input-script "$fixtures/bad_word.txt" "$src/content" > "$tmp/bad.txt" 2>&1); then
    echo "a bad script was accepted" >&2
    exit 1
fi
grep -q "bad_word.txt:3: INVALIDFORMAT" "$tmp/bad.txt" || { echo "bad script message"; cat "$tmp/bad.txt"; exit 1; } >&2
if grep -q "^game:" "$tmp/bad.txt"; then echo "a game ran with a bad script" >&2; exit 1; fi

# The other example script runs to its end.
(cd "$tmp" && XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$zr" --game --frame-ms 50 --ticks 40 --input-script "$fixtures/pick_and_cycle.txt" \
    "$src/content" > "$tmp/pick.txt" 2>&1) || { echo "pick_and_cycle failed"; cat "$tmp/pick.txt"; exit 1; } >&2
if grep -q "ended before the input script" "$tmp/pick.txt"; then echo "pick_and_cycle did not finish" >&2; exit 1; fi

# Groups from the keyboard: Ctrl+1 stores the box-selected soldiers after the selection commands,
# 1 recalls them; the command log shows the order of what was sent.
(cd "$tmp" && XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp" XDG_CONFIG_HOME="$tmp" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$zr" --game --frame-ms 50 --ticks 70 --log-commands "$tmp/groups.log" \
    --input-script "$fixtures/groups.txt" "$src/content" > "$tmp/groups.txt" 2>&1) || { echo "groups failed"; cat "$tmp/groups.txt"; exit 1; } >&2
want="CZRCmdSelFilter CZRCmdSelAdd CZRCmdSelAdd CZRCmdSelAdd CZRCmdSelSetNum CZRCmdSelShortcut CZRCmdSelShortcut"
got=$(cut -d' ' -f1 "$tmp/groups.log" | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] || { echo "group commands: $got"; cat "$tmp/groups.log"; exit 1; } >&2
grep -q "^CZRCmdSelSetNum player 1 .* number 1$" "$tmp/groups.log" || { echo "store line"; cat "$tmp/groups.log"; exit 1; } >&2
# The pictures before and after the double tap are there for a person to look at (the view's
# centring itself is checked by the controller's tests).
[ -s "$tmp/groups_away.bmp" ] && [ -s "$tmp/groups_back.bmp" ] || { echo "no group pictures"; cat "$tmp/groups.txt"; exit 1; } >&2

# The screen has the script's 1024 x 768: the demo's opening centres the view, so where the first
# picture looks depends on the window's size.
if command -v xvfb-run > /dev/null; then
    run x1 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
    run x2 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
    cmp -s "$tmp/x1.objects" "$tmp/x2.objects" || { echo "the two runs under Xvfb left the objects in different places" >&2; exit 1; }
    cmp -s "$tmp/x1.objects" "$tmp/dummy.objects" || { echo "Xvfb and the dummy driver left the objects in different places" >&2; exit 1; }
    a=$(cksum < "$tmp/x1.bmp")
    b=$(cksum < "$tmp/x2.bmp")
    [ "$a" = "$b" ] || { echo "the two pictures under Xvfb differ: $a / $b" >&2; exit 1; }
    cp "$tmp/x1.bmp" "$(dirname "$1")/zr_input_shot.bmp"
    echo "picture under Xvfb: $a ($(dirname "$1")/zr_input_shot.bmp)"
    # The script says it was written for 1024 x 768: on a larger screen the window takes that
    # size and the soldiers march as on the small one.
    run big env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1280x1024x24"
    cmp -s "$tmp/big.objects" "$tmp/dummy.objects" || { echo "on a 1280 x 1024 screen the objects went elsewhere" >&2; exit 1; }
    python3 - "$tmp/big.bmp" <<'PY' || { echo "the window on a 1280 x 1024 screen is not 1024 x 768" >&2; exit 1; }
import struct, sys
d = open(sys.argv[1], "rb").read()
w, h = struct.unpack("<ii", d[18:26])
sys.exit(0 if (w, abs(h)) == (1024, 768) else 1)
PY
    # On a smaller screen it cannot run as written: zr says so and runs nothing.
    mkdir -p "$tmp/small"
    if (cd "$tmp/small" && XDG_RUNTIME_DIR="$tmp/small" XDG_DATA_HOME="$tmp/small" XDG_CONFIG_HOME="$tmp/small" \
        SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" timeout 300 \
        "$xvfb_run" -s "-screen 0 800x600x24" "$zr" --game --frame-ms 50 --ticks 80 \
        --input-script "$fixtures/march_across.txt" "$src/content" > "$tmp/small.txt" 2>&1); then
        echo "a 1024 x 768 script ran on an 800 x 600 screen" >&2
        exit 1
    fi
    grep -q "march_across.txt:4: the input script was written for a 1024 x 768 window; this screen gives 800 x 600" "$tmp/small.txt" ||
        { echo "small screen message"; cat "$tmp/small.txt"; exit 1; } >&2
    if grep -q "^game: tick" "$tmp/small.txt"; then echo "a game ran on the small screen" >&2; exit 1; fi
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the Xvfb run is skipped"
fi
