#!/usr/bin/env bash
# zr's splash sequences and crash reports, end to end, on a copy of the demo data whose
# Config.ini changes. With "NoSplash" 0 a one-picture sequence shows before the game and the
# "end" sequence after it (under SDL's dummy driver, and on a real X display when xvfb-run is
# installed). The test build's --crash-at forces a fault: before any game the report has the
# build line only, in a game also the game lines; the report, the screen's picture and the
# global log copy land in the run's folder; the process ends with 255, or with "NoException" 1
# by the signal. At start the plain files of the log folder go, ".log.xml" reports stay. Last, an
# input script's Escape ends a picture that waits for a click, and the game starts.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The demo's files as links; Config.ini and the splash file are our own.
cp -rs "$src/content" "$tmp/data"
rm "$tmp/data/Config.ini" "$tmp/data/data/splash.ini"
printf '[start]\nfirst=1\nlast=2\nbasepath=assets/splash/\n1=image,1,title.bmp\n2=movie,intro.ogv\n[end]\nfirst=1\nlast=1\n1=image,1,assets/splash/farewell.bmp\n' \
    > "$tmp/data/data/splash.ini"
config() {  # NoSplash NoException
    sed -e "s/^NoSplash=.*/NoSplash=$1/" -e "s/^NoException=.*/NoException=$2/" \
        -e "s|^GlobalLogPath=.*|GlobalLogPath=$tmp/global/|" "$src/content/Config.ini" > "$tmp/data/Config.ini"
}
mkdir -p "$tmp/global" "$tmp/home"
run() {  # name, then the environment's command and zr's options
    local name="$1"
    shift
    XDG_RUNTIME_DIR="$tmp/home" XDG_DATA_HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home" SDL_AUDIODRIVER=dummy \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$@" > "$tmp/$name.txt" 2>&1
}
fail() { echo "$1"; head -n 30 "$2"; exit 1; } >&2

# The splash: the movie item, whose file is missing, is skipped; the picture shows for its second.
config 0 0
splash() {
    local name="$1"
    shift
    run "$name" "$@" "$zr" --game --frame-ms 50 --ticks 5 "$tmp/data" || fail "zr ($name) failed" "$tmp/$name.txt"
    [ "$(grep -E '^(splash|game):' "$tmp/$name.txt")" = "splash: start, 1 item shown
game: tick 5, game time 600 ms
splash: end, 1 item shown" ] || fail "splash ($name)" "$tmp/$name.txt"
}
splash dummy env SDL_VIDEODRIVER=dummy
if command -v xvfb-run > /dev/null; then
    splash x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1280x1024x24"
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): the splash under X is skipped"
fi

# A fault before any game, then one in the game; old plain log files go first.
config 1 0
logs="$tmp/home/tarnquill/logs"
mkdir -p "$logs"
touch "$logs/old.txt" "$logs/profile.log.xml"
crash() {  # name, tick, expected exit status
    set +e
    # In a subshell whose own report of the signal is not wanted.
    (run "$1" env SDL_VIDEODRIVER=dummy "$zr" --game --frame-ms 50 --ticks 10 --crash-at "$2" "$tmp/data") 2> /dev/null
    local rc=$?
    set -e
    [ "$rc" = "$3" ] || fail "crash $1: exit $rc, not $3" "$tmp/$1.txt"
    folder="$(sed -n 's/^logs: //p' "$tmp/$1.txt")"
    [ -s "$folder/zr.log" ] && [ -s "$folder/screen.bmp" ] || fail "crash $1: no report in '$folder'" "$tmp/$1.txt"
    report="$folder/zr.log"
}
crash front 0 255
[ ! -e "$logs/old.txt" ] && [ -e "$logs/profile.log.xml" ] || { echo "old logs: $(ls "$logs")" >&2; exit 1; }
head -c 20 "$report" | grep "^Build number 1.009" > /dev/null || fail "front: no build line" "$report"
! grep -aq "Game time" "$report" || fail "front: game lines without a game" "$report"
cmp -s "$report" "$tmp/global/$(basename "$folder")DEBUGzr.log" || { echo "no global copy: $(ls "$tmp/global")" >&2; exit 1; }
sleep 1  # each run its own folder (named by the second)

crash game 3 255
for line in "Game time: [0-9]" "Number of human players: 1" "Sync handles " "Adventure/scenario: games/Fordvale" \
            "Current map: Fordvale" "-- Exception Information" "--- \[ Last "; do
    grep -aq "^$line" "$report" || fail "game: no '$line'" "$report"
done
sleep 1

# With "NoException" the signal ends the process after the report.
config 1 1
crash passon 3 139
# A picture that waits for a click ends with the Escape of an input script, and the game starts.
config 0 0
printf '[start]\nfirst=1\nlast=1\n1=image,click,assets/splash/title.bmp\n' > "$tmp/data/data/splash.ini"
printf 'wait 10\nkey escape down\nkey escape up\nwait 2\n' > "$tmp/escape.txt"
escape() {
    local name="$1"
    shift
    run "$name" "$@" timeout 120 "$zr" --game --frame-ms 50 --ticks 5 --input-script "$tmp/escape.txt" "$tmp/data" ||
        fail "zr ($name) failed" "$tmp/$name.txt"
    [ "$(grep -E '^(splash: start,|game:)' "$tmp/$name.txt")" = "splash: start, 1 item shown
game: tick 5, game time 600 ms" ] || fail "escape ($name)" "$tmp/$name.txt"
}
escape escape_dummy env SDL_VIDEODRIVER=dummy
if command -v xvfb-run > /dev/null; then
    escape escape_x11 env SDL_VIDEODRIVER=x11 "$xvfb_run" -s "-screen 0 1280x1024x24"
fi
echo "splash and crash reports: ok"
