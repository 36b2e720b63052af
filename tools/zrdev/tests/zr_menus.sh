#!/usr/bin/env bash
# zr opens in the main menu (content/Config.ini sets "MainMenu"), driven by scripted input: on an
# empty user data folder it makes the profile "noname"; Profiles -> New -> "Ann Smith" -> Enter
# -> Select shows Ann Smith in the main menu; Single map plays the demo game (the run ends with
# it after --ticks); the next run opens on Ann Smith and Quit ends it with exit code 0. Under
# SDL's dummy video driver, and under Xvfb when xvfb-run is installed (otherwise that half says
# it is skipped).
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_menus.sh: $*" >&2; exit 1; }

run() {  # run NAME SCRIPT ARGS... -- COMMAND...: in $tmp/NAME with its own user folders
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

both() {  # both NAME COMMAND...: the first and the second run in one user data folder
    local name="$1"
    shift
    run "$name" menus_first.txt "$@"
    local d="$tmp/$name"
    grep -q "Main menu: profile noname" "$d/err.txt" || fail "$name: no main menu on noname: $(tail -5 "$d/err.txt")"
    grep -q "Main menu: profile Ann Smith" "$d/err.txt" || fail "$name: the summary never showed Ann Smith"
    grep -q "^game: tick 20, " "$d/out.txt" || fail "$name: the single map did not play: $(tail -5 "$d/out.txt")"
    grep -q "^screenshot: .*menus_main_ann.bmp, 1024 x 768$" "$d/out.txt" || fail "$name: window size: $(grep screenshot "$d/out.txt")"
    for f in menus_main_first menus_profiles menus_main_ann; do [ -s "$d/$f.bmp" ] || fail "$name: no $f.bmp"; done
    cmp -s "$d/menus_main_first.bmp" "$d/menus_main_ann.bmp" && fail "$name: the summary did not change"
    [ -s "$d/data/tarnquill/profiles/noname/player.ini" ] || fail "$name: no noname profile"
    [ -s "$d/data/tarnquill/profiles/Ann Smith/player.ini" ] || fail "$name: no Ann Smith profile"
    grep -q "^default=profiles/Ann Smith" "$d/data/tarnquill/profiles/profiles.ini" || fail "$name: default not kept"
    [ -e "$d/data/tarnquill/zrSettings.ini" ] || fail "$name: the user settings were not saved"
    [ ! -e "$src/content/zrSettings.ini" ] && [ ! -e "$src/content/profiles" ] || fail "$name: user files written into the game data"
    mv "$d/err.txt" "$d/first.err"
    # The second run: opens on Ann Smith, Quit ends it.
    run "$name" menus_second.txt "$@"
    grep -q "Main menu: profile Ann Smith" "$d/err.txt" || fail "$name: the next run did not open on Ann Smith"
    grep -q "^game: none played$" "$d/out.txt" || fail "$name: quit played a game"
    [ -s "$d/menus_main_second.bmp" ] || fail "$name: no second picture"
}

both dummy env SDL_VIDEODRIVER=dummy

if command -v xvfb-run > /dev/null; then
    both x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "zr_menus.sh: xvfb-run not installed, the Xvfb runs are skipped"
fi
echo ok
