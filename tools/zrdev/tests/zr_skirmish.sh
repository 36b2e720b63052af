#!/usr/bin/env bash
# The skirmish set-up driven by scripted input: main menu -> Skirmish -> row 2 a computer player
# (medium) -> Settings -> Custom map -> Fordvale -> OK -> Start plays Fordvale with player 2 a
# computer player of one of the demo's AI profiles at that difficulty; the next run's Skirmish
# shows the same set-up from the profile. Under SDL's dummy video driver, and under Xvfb when
# xvfb-run is installed (otherwise that half says it is skipped). A skirmish on the default random
# map (the game folder Packs/RandomMap, its map made at start) gives both players their towns.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fixtures="$src/tests/fixtures/input"
fail() { echo "zr_skirmish.sh: $*" >&2; exit 1; }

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

both() {  # both NAME COMMAND...: the first and the second run in one user data folder
    local name="$1"
    shift
    run "$name" skirmish_first.txt "$@"
    local d="$tmp/$name"
    grep -q "Skirmish set-up: data/RandomMap/Continent.rm.xml" "$d/err.txt" || fail "$name: no skirmish set-up"
    grep -q "Skirmish player 1: noname, human" "$d/err.txt" || fail "$name: player 1: $(grep 'Skirmish player' "$d/err.txt")"
    # The profile is drawn from the clock: any of data/ai's, at medium (difficulty 2).
    grep -qE "Skirmish player 2: .*, computer [A-Z0-9_]+, difficulty 2" "$d/err.txt" ||
        fail "$name: player 2: $(grep 'Skirmish player' "$d/err.txt")"
    grep -q "^game: tick 20, " "$d/out.txt" || fail "$name: the skirmish did not play: $(tail -5 "$d/out.txt")"
    for f in skirmish_setup skirmish_settings skirmish_custom; do [ -s "$d/$f.bmp" ] || fail "$name: no $f.bmp"; done
    local ini="$d/data/tarnquill/profiles/noname/player.ini"
    grep -q "^mapname=Scenarios/Fordvale" "$ini" || fail "$name: the set-up was not kept"
    grep -q "^control=02111111" "$ini" || fail "$name: slot kinds: $(grep '^control=' "$ini")"
    mv "$d/err.txt" "$d/first.err"
    run "$name" skirmish_second.txt "$@"
    grep -q "Skirmish set-up: Scenarios/Fordvale" "$d/err.txt" || fail "$name: the next run did not show the kept set-up"
    grep -q "^game: none played$" "$d/out.txt" || fail "$name: quit played a game"
    [ -s "$d/skirmish_again.bmp" ] || fail "$name: no second picture"
    cmp -s "$d/skirmish_custom.bmp" "$d/skirmish_again.bmp" || fail "$name: the kept set-up looks different"
}

both dummy env SDL_VIDEODRIVER=dummy

mkdir -p "$tmp/random/run"
(cd "$tmp/random" &&
    XDG_RUNTIME_DIR="$tmp/random/run" XDG_DATA_HOME="$tmp/random/data" XDG_CONFIG_HOME="$tmp/random/config" \
        SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        "$zr" --frame-ms 50 --ticks 20 --objects-at 20 --input-script "$fixtures/skirmish_random.txt" "$src/content" \
        > "$tmp/random/out.txt" 2> "$tmp/random/err.txt") ||
    fail "random map: zr failed: $(tail -n 5 "$tmp/random/err.txt")"
grep -q "Skirmish player 1: noname, human" "$tmp/random/err.txt" || fail "random map: no human player 1"
grep -q "^game: tick 20, " "$tmp/random/out.txt" || fail "random map: no game: $(tail -5 "$tmp/random/out.txt")"
for owner in 1 2; do
    grep -Eq "^object [0-9]+ [GR]Townhall owner $owner " "$tmp/random/out.txt" ||
        fail "random map: player $owner has no town hall: $(grep '^object' "$tmp/random/out.txt")"
done

# A random map template the generator refuses ends the skirmish's start: one line names the file
# and the reason, and the scripted run ends with a failure instead of waiting in the menu.
mkdir -p "$tmp/refused/run"
cp -r "$src/content" "$tmp/refused/content"
sed -i 's/amp="[^"]*"/amp="inf"/' "$tmp/refused/content/data/RandomMap/Continent.rm.xml"
rc=0
(cd "$tmp/refused" &&
    XDG_RUNTIME_DIR="$tmp/refused/run" XDG_DATA_HOME="$tmp/refused/data" XDG_CONFIG_HOME="$tmp/refused/config" \
        SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        timeout 300 "$zr" --frame-ms 50 --ticks 20 --input-script "$fixtures/skirmish_random.txt" "$tmp/refused/content" \
        > "$tmp/refused/out.txt" 2> "$tmp/refused/err.txt") || rc=$?
[ "$rc" = 1 ] || fail "refused template: exit $rc, not 1: $(tail -n 5 "$tmp/refused/err.txt")"
grep -qxF 'zr: the game cannot start: data/RandomMap/Continent.rm.xml: <distortion> amp="inf" is not a finite number (OUTOFRANGE)' \
    "$tmp/refused/err.txt" || fail "refused template: no line naming it: $(grep '^zr:' "$tmp/refused/err.txt")"
[ "$(grep -c '^zr:' "$tmp/refused/err.txt")" = 1 ] || fail "refused template: more than one line: $(grep '^zr:' "$tmp/refused/err.txt")"
grep -q "^game: none played$" "$tmp/refused/out.txt" || fail "refused template: a game was played"
rm -rf "$tmp/refused/content"

if command -v xvfb-run > /dev/null; then
    both x11 env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
    echo "zr_skirmish.sh: xvfb-run not installed, the Xvfb runs are skipped"
fi
echo ok
