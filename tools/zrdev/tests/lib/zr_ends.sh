# Sourced by the runs that ask zr to end (zr_ends*.sh) on a real X display: an Xvfb of their own,
# 1024 x 768 as the scripted clicks are written for. Needs $zr (the program) and $src (the
# repository); makes $tmp (removed at the end unless KEEP is set) and gives start_x, start,
# until_there, ends_within and the input scripts that lead to each place (script_of). Without Xvfb
# the run says it is skipped and ends there.
if ! command -v Xvfb > /dev/null; then
    echo "Xvfb is not installed (tools/bootstrap installs it): $(basename "$0") is skipped"
    exit 0
fi
tmp="$(mktemp -d)"
xpid=""
zpid=""
cleanup() {
    [ -z "$zpid" ] || kill -9 "$zpid" 2> /dev/null || true
    [ -z "$xpid" ] || kill "$xpid" 2> /dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "$(basename "$0"): $*" >&2; exit 1; }

# An X server of our own (see xvfb_start.sh).
# shellcheck source=xvfb_start.sh
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_start.sh"
start_x() { xvfb_start "$tmp" || fail "Xvfb did not start"; }

# start NAME SCRIPT ARGS...: zr in the background in $tmp/NAME with its own user folders (the lock
# folder too, unless LOCKDIR names one), reading the input script SCRIPT (text) when not empty.
start() {
    local name="$1" script="$2"
    shift 2
    local d="$tmp/$name"
    mkdir -p "$d/run" "$d/data" "$d/config"
    local input=()
    if [ -n "$script" ]; then
        printf '%s\n' "$script" > "$d/input.txt"
        input=(--input-script "$d/input.txt")
    fi
    (cd "$d" && exec env DISPLAY="$display" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
        XDG_RUNTIME_DIR="${LOCKDIR:-$d/run}" XDG_DATA_HOME="$d/data" XDG_CONFIG_HOME="$d/config" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$zr" --hashes "${input[@]}" "$@" "$src/content" > "$d/out.txt" 2> "$d/err.txt") &
    zpid=$!
}

# until NAME FILE SECONDS: waits for FILE (a picture of the input script, or "tick N" in stdout).
until_there() {
    local name="$1" what="$2" seconds="$3" i
    for i in $(seq $((seconds * 10))); do
        case "$what" in
        tick*) grep -q "^$what " "$tmp/$name/out.txt" 2> /dev/null && return 0 ;;
        *) [ -s "$tmp/$name/$what" ] && return 0 ;;
        esac
        kill -0 "$zpid" 2> /dev/null || fail "$name: zr ended before $what: $(tail -n 5 "$tmp/$name/out.txt" "$tmp/$name/err.txt")"
        sleep 0.1
    done
    fail "$name: no $what within $seconds s: $(tail -n 5 "$tmp/$name/out.txt" "$tmp/$name/err.txt")"
}

# The processor time zr has used so far, in ms (user and system).
cpu_ms() {
    awk -v tck="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / tck) }' "/proc/$zpid/stat" 2> /dev/null || echo 0
}

# ends_within NAME SECONDS: zr ends within SECONDS of real time after it was asked to; its exit
# code in $rc. On a loaded computer zr may wait for a processor far longer than its own ending
# takes (the game's end and the window's clean-up under the sanitizers take a few hundred ms of
# processor time, and under a load of 30-40 it was seen to get a few percent of a core): past
# SECONDS it may go on while the processor time it used since the request stays within SECONDS,
# up to 30 s. A program that does not end spends its time (a loop that never sees the request)
# or runs out the 30 s (a wait that never ends).
ends_within() {
    local name="$1" seconds="$2"
    local start cpu0 now used=0 waited=0
    start=$(date +%s%N)
    cpu0=$(cpu_ms)
    while :; do
        # Ended: gone, or a zombie that the shell has not collected yet.
        if ! kill -0 "$zpid" 2> /dev/null || [ "$(awk '{print $3}' "/proc/$zpid/stat" 2> /dev/null)" = Z ]; then
            [ "$waited" -le $((seconds * 1000)) ] ||
                echo "$name: ended after $waited ms of real time, $used ms of processor time (a loaded computer)"
            rc=0
            wait "$zpid" || rc=$?
            zpid=""
            return 0
        fi
        waited=$((($(date +%s%N) - start) / 1000000))
        # A zombie's processor time reads 0: the last reading stands.
        now=$(cpu_ms)
        [ "$now" -lt "$cpu0" ] || used=$((now - cpu0))
        [ "$waited" -le $((seconds * 1000)) ] || { [ "$used" -le $((seconds * 1000)) ] && [ "$waited" -le 30000 ]; } || break
        sleep 0.05
    done
    fail "$name: zr still runs $waited ms after it was asked to end, having used $used ms of processor time since:" \
        "$(tail -n 5 "$tmp/$name/out.txt" "$tmp/$name/err.txt")"
}

# Into a skirmish game from the main menu (a 1024 x 768 window, the menu centred): Skirmish, a
# computer player in row 2, Start; then Escape opens the game menu (buttons at x 512, y 293 + 36
# per row).
to_menu='wait 10
click left 657 287
wait 5
click left 448 233
wait 3
click left 742 465
tick 3
key escape down
key escape up
wait 3'
gamemenu="$to_menu
shot gamemenu.bmp"
save="$to_menu
click left 512 329
wait 5
shot save.bmp"
options="$to_menu
click left 512 365
wait 30
shot options.bmp"
question="$to_menu
click left 512 437
wait 5
shot question.bmp"
multiplayer='wait 10
click left 657 313
wait 20
shot multiplayer.bmp'
menu='wait 10
shot menu.bmp'
script_of() {
    case "$1" in
    menu) echo "$menu" ;;
    multiplayer) echo "$multiplayer" ;;
    gamemenu) echo "$gamemenu" ;;
    save) echo "$save" ;;
    options) echo "$options" ;;
    question) echo "$question" ;;
    esac
}


# signal_runs SIG: zr asked to end by SIG during the game and in each place of script_of; each run
# is asked once and the program ends by itself within 2 seconds.
signal_runs() {
    local sig="$1" place
    start "game_$sig" "" --game
    until_there "game_$sig" "tick 5" 120
    kill -s "$sig" "$zpid"
    ends_within "game_$sig" 2
    for place in menu multiplayer gamemenu save options question; do
        start "${place}_$sig" "$(script_of "$place")"
        until_there "${place}_$sig" "$place.bmp" 180
        # zr writes its output a line at a time: the game menu opened at tick 3, whose line is
        # already in the file (not a buffer's worth of ticks later).
        [ "$place" != gamemenu ] || grep '^tick 3 ' "$tmp/${place}_$sig/out.txt" > /dev/null ||
            fail "${place}_$sig: tick 3's line is not in zr's output when the game menu shows"
        kill -s "$sig" "$zpid"
        ends_within "${place}_$sig" 2
    done
}
