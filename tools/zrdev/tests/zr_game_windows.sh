#!/usr/bin/env bash
# zr's statistics and diplomacy windows over the running demo game, opened by the test builds'
# --open-at (no menu reaches them yet). Statistics (tests/fixtures/input/statistics_pages.txt):
# each of the four pages is a picture of its own, and Close takes the window away. Diplomacy
# (diplomacy_peace.txt): turning peace on toward the other player and OK sends exactly one
# diplomacy command (the command log has exactly one); OK without a change
# (diplomacy_unchanged.txt) sends nothing. That both computers of a network game apply the command
# at the same tick is shown by zr_lobby.sh (two zr processes) and menus_tests' DiplomacyLockstep.
# Under SDL's dummy driver, and on a real X display (Xvfb) when xvfb-run is installed.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "zr_game_windows.sh: $*" >&2; exit 1; }

run() {  # run NAME WINDOW SCRIPT WRAPPER...
    local name="$1" window="$2" script="$3"
    shift 3
    local d="$tmp/$name"
    mkdir -p "$d"
    (cd "$d" &&
        XDG_RUNTIME_DIR="$d" XDG_DATA_HOME="$d" XDG_CONFIG_HOME="$d" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            "$@" "$zr" --game --frame-ms 50 --ticks 30 --open-at 10 "$window" --log-commands "$d/commands.txt" \
            --input-script "$src/tests/fixtures/input/$script" "$src/content" > "$d/out.txt" 2>&1) ||
        fail "zr ($name) failed: $(tail -5 "$d/out.txt")"
    grep -q "ended before the input script" "$d/out.txt" && fail "the script did not finish ($name)"
    grep -q "Can't load required" "$d/out.txt" && fail "a layout is missing ($name): $(grep "Can't load" "$d/out.txt")"
    grep -q "^game: tick 30, " "$d/out.txt" || fail "the game did not play to tick 30 ($name): $(tail -3 "$d/out.txt")"
    return 0
}

check() {
    local kind="$1"
    shift
    run "$kind-stats" statistics statistics_pages.txt "$@"
    local d="$tmp/$kind-stats" page
    for page in resources gold units scores closed; do [ -s "$d/stats_$page.bmp" ] || fail "no picture of $page ($kind)"; done
    # Each page shows other headers and values; Close leaves the game alone.
    local sums
    sums=$(cd "$d" && md5sum stats_resources.bmp stats_gold.bmp stats_units.bmp stats_scores.bmp stats_closed.bmp | cut -d' ' -f1 | sort -u | wc -l)
    [ "$sums" = 5 ] || fail "the pages are not five different pictures ($kind)"

    run "$kind-peace" diplomacy diplomacy_peace.txt "$@"
    d="$tmp/$kind-peace"
    [ "$(grep -c '^CZRDiplomacyChange player 1 ' "$d/commands.txt" || true)" = 1 ] ||
        fail "expected one diplomacy command ($kind): $(cat "$d/commands.txt")"
    [ "$(grep -c . "$d/commands.txt")" = 1 ] || fail "other commands were sent ($kind): $(cat "$d/commands.txt")"
    run "$kind-unchanged" diplomacy diplomacy_unchanged.txt "$@"
    [ "$(grep -c . "$tmp/$kind-unchanged/commands.txt" || true)" = 0 ] ||
        fail "OK without a change sent something ($kind): $(cat "$tmp/$kind-unchanged/commands.txt")"
    echo "$kind: five statistics pictures; one diplomacy command for one changed row, none without a change"
}

SDL_VIDEODRIVER=dummy check dummy env
if command -v xvfb-run > /dev/null; then
    check xvfb timeout 180 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "xvfb-run is not installed: the X display half is skipped"
fi
