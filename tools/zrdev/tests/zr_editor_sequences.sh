#!/usr/bin/env bash
# zr -edit on the demo adventure with the scripted input of
# tests/fixtures/input/editor_sequences.txt: a conversation with two phrases said by one typed
# actor and a sequence that waits for another are made in the explorer and saved. The saved pack
# then holds both: the game's conversation reader loads the conversation with its phrases, both
# said by that actor (the second reusing the first's), and the sequence manager
# lists the three sequences, the new one after its prerequisite; the demo's own conversation and
# scripts are byte for byte what they were; reopening the pack changes nothing. Under Xvfb when
# xvfb-run is installed, else under SDL's dummy video driver.
set -euo pipefail
zrdev="$1"
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$(cd "$2" && pwd)"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
cp -r "$src/content" "$tmp/data"
pack="$tmp/data/adventures/Lanternvale.bfhp"
printf 'wait 30\nshot shot.bmp\nwait 5\nclose\n' > "$tmp/shot.txt"

wrap=(env SDL_VIDEODRIVER=dummy)
if command -v xvfb-run > /dev/null; then
    wrap=(env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24")
else
    echo "xvfb-run is not installed (tools/bootstrap installs it): running under the dummy driver"
fi

# One editor run on the demo adventure in its own folder; the window closes at the script's end.
run() {
    local name="$1" script="$2" picture="$3"
    local home="$tmp/$name"
    mkdir -p "$home/tarnquill"
    printf '[Editor]\r\nLastMap=adventures/Lanternvale\r\n' > "$home/tarnquill/zrSettings.ini"
    (cd "$home" && XDG_RUNTIME_DIR="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home" SDL_AUDIODRIVER=dummy \
        ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "${wrap[@]}" sh -c '
            "$0" --frame-ms 50 --input-script "$1" "$2" -edit > out.txt 2>&1 &
            pid=$!
            for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
            if kill -0 $pid 2>/dev/null; then kill -TERM $pid; wait $pid; echo "still running"; exit 1; fi
            wait $pid' "$zr" "$script" "$tmp/data") || { echo "zr -edit ($name) failed:"; cat "$home/out.txt"; exit 1; } >&2
    [ -s "$home/$picture" ] || { echo "no picture ($name)"; cat "$home/out.txt"; exit 1; } >&2
    grep -q "Editing adventures/Lanternvale, map Lanternvale" "$home/out.txt" || { echo "the demo adventure was not edited ($name)"; cat "$home/out.txt"; exit 1; } >&2
    if grep -q "ended before the input script" "$home/out.txt"; then fail "the script did not finish ($name)"; fi
    if grep -q "Editor: Do you want" "$home/out.txt"; then echo "a question was asked ($name)"; cat "$home/out.txt"; exit 1; fi >&2
}

# The pack's members, unpacked below $1.
unpack() {
    mkdir -p "$1"
    "$zrdev" bfhp ls "$pack" | awk 'NF == 2 { print $2 }' | while IFS= read -r f; do
        mkdir -p "$1/$(dirname "$f")"
        "$zrdev" bfhp get "$pack" "$f" "$1/$f" > /dev/null
    done
}

run edit "$src/tests/fixtures/input/editor_sequences.txt" saved.bmp
cp "$tmp/edit/phrases.bmp" "$(dirname "$1")/zr_editor_sequences_shot.bmp"
unpack "$tmp/game"
game="$src/content/games/Lanternvale"
for f in Conversations/cnv0.conv.xml sequences/seq0.zs sequences/seq1.zs; do
    cmp -s "$tmp/game/$f" "$game/$f" || fail "$f changed"
done
[ "$(cat "$tmp/game/sequences/seq2.zs")" = "Sleep(500);" ] || fail "the new sequence's script is not in the pack"
"$zrdev" scenario check --root "$tmp/data" "$tmp/game" > "$tmp/check.txt" 2>&1 || { cat "$tmp/check.txt"; fail "scenario check failed"; }
check() { grep -qF -- "$1" "$tmp/check.txt" || { echo "missing from the check: $1"; cat "$tmp/check.txt"; exit 1; } >&2; }
check "game game: 2 global conversation(s), 1 map(s)"
check "conversation Market talk (CurrentGame/conversations/cnv1.conv.xml)"
check 'text "Fine apples today!"'
check 'text "Two for a copper."'
# The new conversation alone: one actor, named once, for both phrases.
sed -n '/^conversation Market talk /,/^conversation \|^map /p' "$tmp/check.txt" | grep '^  \(actor\|phrase\)' > "$tmp/market.txt"
printf '%s\n' '  actor 0 Mira' '  phrase 0 label "" actor Mira followup first ""' \
    '  phrase 1 label "" actor Mira followup first ""' | cmp -s - "$tmp/market.txt" ||
    { cat "$tmp/check.txt"; fail "Market talk is not said by one actor Mira"; }
check "map Lanternvale: 3 sequence(s)"
check "sequence Harvest id 2 game: CurrentGame/sequences/seq2.zs compiled"
[ "$(grep -c "after Lantern hunt" "$tmp/check.txt")" = 2 ] || { cat "$tmp/check.txt"; fail "Harvest does not wait for Lantern hunt"; }

# Reopened: the explorer's document loads, and not a byte of the pack changes.
before=$(cksum < "$pack")
run reopen "$tmp/shot.txt" shot.bmp
[ "$(cksum < "$pack")" = "$before" ] || fail "reopening changed the pack"
echo "zr -edit: a conversation with two phrases by one actor and a sequence after another saved in the demo adventure and read back; picture: $(dirname "$1")/zr_editor_sequences_shot.bmp"
