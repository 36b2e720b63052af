#!/usr/bin/env bash
# zr's main menu reaches the adventures and the credits, driven by scripted input: Adventures
# lists the demo adventure with its author and description, Hard and Start choose it with
# difficulty 2 in its settings (and the game plays); Credits scrolls its text (two pictures a
# second apart differ), shows the picture of a typed word, and Escape returns to the main menu
# where Quit ends the program. Under SDL's dummy video driver, and under Xvfb when xvfb-run is
# installed (otherwise that half says it is skipped). The demo adventure's pack must match its
# game folder.
set -euo pipefail
zr="$(dirname "$1")/zr"
zrdev="$1"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_adventures_credits.sh: $*" >&2; exit 1; }

sh "$src/tools/make_adventure_packs.sh" "$zrdev" --check > "$tmp/packs.txt" || fail "$(cat "$tmp/packs.txt")"

run() {  # run NAME SCRIPT COMMAND...: in $tmp/NAME with its own user folders
    local name="$1" script="$2"
    shift 2
    mkdir -p "$tmp/$name/run"
    (cd "$tmp/$name" &&
        XDG_RUNTIME_DIR="$tmp/$name/run" XDG_DATA_HOME="$tmp/$name/data" XDG_CONFIG_HOME="$tmp/$name/config" \
            SDL_AUDIODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --frame-ms 50 --ticks 20 --input-script "$fixtures/$script" "$src/content" \
            > "$tmp/$name/out.txt" 2> "$tmp/$name/err.txt") ||
        { echo "zr ($name, $script) failed:"; tail -n 20 "$tmp/$name/out.txt" "$tmp/$name/err.txt"; exit 1; } >&2
}

check() {  # check NAME COMMAND...
    local name="$1"
    shift
    run "$name-adv" adventures_start.txt "$@"
    local d="$tmp/$name-adv"
    grep -q "Adventure chosen: adventures/Lanternvale, difficulty 2" "$d/err.txt" ||
        fail "$name: no adventure with difficulty 2: $(grep -i advent "$d/err.txt" | tail -3)"
    grep -q "^game: tick 20, " "$d/out.txt" || fail "$name: the adventure did not play: $(tail -3 "$d/out.txt")"
    for f in adventures_menu adventures_hard; do [ -s "$d/$f.bmp" ] || fail "$name: no $f.bmp"; done
    cmp -s "$d/adventures_menu.bmp" "$d/adventures_hard.bmp" && fail "$name: choosing Hard changed nothing"

    run "$name-credits" credits.txt "$@"
    d="$tmp/$name-credits"
    grep -q "^game: none played$" "$d/out.txt" || fail "$name: the credits did not return to a main menu that quits"
    for f in credits_early credits_later credits_lantern; do [ -s "$d/$f.bmp" ] || fail "$name: no $f.bmp"; done
    cmp -s "$d/credits_early.bmp" "$d/credits_later.bmp" && fail "$name: the credits did not scroll"
    cmp -s "$d/credits_later.bmp" "$d/credits_lantern.bmp" && fail "$name: the word showed nothing"
    return 0
}

check dummy env SDL_VIDEODRIVER=dummy

if command -v xvfb-run > /dev/null; then
    check x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "zr_adventures_credits.sh: xvfb-run not installed, the Xvfb runs are skipped"
fi
echo ok
