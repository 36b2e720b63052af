#!/usr/bin/env bash
# zr plays the demo with the input of tests/fixtures/input/meet_and_talk.txt: the right click on
# Mira with Aldric selected sends him to talk to her ("go_talk"), the sequence First, which waits
# for that meeting, opens the conversation, and the player's moves (a click on a choice and the
# space bar; the space bar while choices are listed does nothing) travel as CZRCmdConversation
# commands through the command pump, as --log-commands lists them. The window stands at the top
# right of the view in the pictures taken while it runs, and is gone after the end; each phrase's
# recording (the game's local texts, LocalMapData/conversations) plays as speech. Then Second and
# Third follow: at tick 60 Greenholm's guard walks its patrol (the helper patrol.zs), where without
# the conversation it stands idle. Under SDL's dummy video driver, and on a real X display (Xvfb)
# when xvfb-run is installed, both with SDL's disk audio driver.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "zr_conversation.sh: $*" >&2; exit 1; }

run() {
  local name="$1"
  shift
  mkdir -p "$tmp/$name"
  (cd "$tmp/$name" &&
    XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=disk \
      SDL_DISKAUDIOFILE=/dev/null ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      "$@" "$zr" --game --frame-ms 50 --ticks 60 --input-script "$src/tests/fixtures/input/meet_and_talk.txt" \
      --log-commands "$tmp/$name/commands.txt" --objects-at 60 "$src/content" > "$tmp/$name.txt" 2>&1) \
    || fail "zr ($name) failed: $(cat "$tmp/$name.txt")"
  grep -q "^game: tick 60, game time 8850 ms$" "$tmp/$name.txt" || fail "game end ($name): $(tail -n 3 "$tmp/$name.txt")"
  [ "$(grep -c '^CZRCmdConversation player 0 ' "$tmp/$name/commands.txt")" = 4 ] \
    || fail "moves ($name): $(cat "$tmp/$name/commands.txt")"
  grep -Eq "^CreateSound LocalMapData/conversations/intro_Phrase1.wav: .* \(type 9," "$tmp/$name.txt" \
    || fail "no speech ($name): $(grep '^CreateSound' "$tmp/$name.txt")"
  for f in conv_first conv_news conv_after; do
    [ -s "$tmp/$name/$f.bmp" ] || fail "no picture $f ($name)"
  done
  ! cmp -s "$tmp/$name/conv_first.bmp" "$tmp/$name/conv_news.bmp" || fail "the page did not change ($name)"
  # The guard of Greenholm (objects 5 to 7) on patrol.
  [ "$(grep -c '^object [567] .* command walk$' "$tmp/$name.txt")" = 3 ] \
    || fail "no patrol ($name): $(grep '^object [567] ' "$tmp/$name.txt")"
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
  # A screen of the window's size, so that the window stands where the script points.
  run xvfb env SDL_VIDEODRIVER=x11 timeout 300 xvfb-run -a -s "-screen 0 1024x768x24"
else
  echo "zr_conversation.sh: xvfb-run not installed, the X display half is skipped"
fi
exit 0
