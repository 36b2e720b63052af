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
# The answer: at tick 58 a statement prints ConvResult("Intro") and what the sequence First stored
# of RunConv's answer on the console, and the picture of tick 59 shows it. Two more runs print
# the answer this talk gives ("bridge", the first of the cycling news) and a wrong one instead:
# the first picture is the same as the right one's, byte for byte, and differs from the wrong
# one's in the few rows of that console line only.
set -euo pipefail
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "zr_conversation.sh: $*" >&2; exit 1; }

# The first and last differing row of two BMP files of one size ("none" when they are alike).
rows() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def load(f):
    d = open(f, 'rb').read()
    off, w, bpp = struct.unpack_from('<I', d, 10)[0], struct.unpack_from('<i', d, 18)[0], struct.unpack_from('<H', d, 28)[0]
    stride = (w * bpp // 8 + 3) & ~3
    return d[off:], stride
a, stride = load(sys.argv[1])
b, _ = load(sys.argv[2])
diff = [y for y in range(min(len(a), len(b)) // stride) if a[y * stride:(y + 1) * stride] != b[y * stride:(y + 1) * stride]]
print(f"{diff[0]} {diff[-1]}" if diff else "none")
PY
}

answer='pr(ConvResult("Intro") + "/" + EnvReadString("/Fordvale/IntroAnswer"))'

run() {
  local name="$1" say="$2"
  shift 2
  mkdir -p "$tmp/$name"
  (cd "$tmp/$name" &&
    XDG_RUNTIME_DIR="$tmp/$name" XDG_DATA_HOME="$tmp/$name" XDG_CONFIG_HOME="$tmp/$name" SDL_AUDIODRIVER=disk \
      SDL_DISKAUDIOFILE=/dev/null ZR_DEBUG_OUTPUT=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      "$@" "$zr" --game --frame-ms 50 --ticks 60 --input-script "$src/tests/fixtures/input/meet_and_talk.txt" \
      --log-commands "$tmp/$name/commands.txt" --objects-at 60 --exec 58 "$say" --screenshot-at 59 "$tmp/$name/answer.bmp" \
      "$src/content" > "$tmp/$name.txt" 2>&1) \
    || fail "zr ($name) failed: $(cat "$tmp/$name.txt")"
  grep -q "^game: tick 60, game time 8850 ms$" "$tmp/$name.txt" || fail "game end ($name): $(tail -n 3 "$tmp/$name.txt")"
  [ "$(grep -c '^CZRCmdConversation player 1 ' "$tmp/$name/commands.txt")" = 4 ] \
    || fail "moves ($name): $(cat "$tmp/$name/commands.txt")"
  grep -Eq "^CreateSound LocalMapData/conversations/intro_Phrase1.wav: .* \(type 9," "$tmp/$name.txt" \
    || fail "no speech ($name): $(grep '^CreateSound' "$tmp/$name.txt")"
  for f in conv_first conv_news conv_after; do
    [ -s "$tmp/$name/$f.bmp" ] || fail "no picture $f ($name)"
  done
  ! cmp -s "$tmp/$name/conv_first.bmp" "$tmp/$name/conv_news.bmp" || fail "the page did not change ($name)"
  # The guard of Greenholm (objects 7 to 9) on patrol.
  [ "$(grep -c '^object [789] .* command walk$' "$tmp/$name.txt")" = 3 ] \
    || fail "no patrol ($name): $(grep '^object [789] ' "$tmp/$name.txt")"
}

SDL_VIDEODRIVER=dummy run dummy "$answer" env
SDL_VIDEODRIVER=dummy run right 'pr("bridge/bridge")' env
SDL_VIDEODRIVER=dummy run wrong 'pr("drums/drums")' env
cmp -s "$tmp/dummy/answer.bmp" "$tmp/right/answer.bmp" || fail "the answer is not bridge/bridge: rows $(rows "$tmp/dummy/answer.bmp" "$tmp/right/answer.bmp") differ"
read -r first last <<< "$(rows "$tmp/dummy/answer.bmp" "$tmp/wrong/answer.bmp")"
[ "$first" != none ] || fail "no console line on the picture of the answer"
(( last - first < 40 )) || fail "the answers' pictures differ in rows $first..$last, more than a console line"
if command -v xvfb-run > /dev/null; then
  # A screen of the window's size, so that the window stands where the script points.
  run xvfb "$answer" env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
  echo "zr_conversation.sh: xvfb-run not installed, the X display half is skipped"
fi
exit 0
