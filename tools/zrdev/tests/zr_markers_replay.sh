#!/usr/bin/env bash
# zr plays the demo with the input of tests/fixtures/input/markers_replay.txt: a selected hero who
# sees the partner he waits for marks her with an exclamation mark, and right clicks on the ground
# leave ring markers where the orders go. The run records its replay (zr --replay), which
# zrdev game run --play-replay then plays without a window: every tick's hashes are the recording
# run's, line for line, so no marker of this computer reached the synchronised game. The orders
# did run (the command hash moved, three of them are in the command log). Under SDL's dummy video
# driver, and on a real X display (Xvfb) when xvfb-run is installed.
set -euo pipefail
zrdev="$1"
zr="$(dirname "$1")/zr"
src="$2"
xvfb_run="$src/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "zr_markers_replay.sh: $*" >&2; exit 1; }

# How many pixels of the box (x0 y0 x1 y1, inclusive) differ between two 16-bit BMP files.
differ_in() {
    python3 - "$@" <<'PY'
import struct, sys
def load(f):
    d = open(f, 'rb').read()
    off, w, h = struct.unpack_from('<I', d, 10)[0], struct.unpack_from('<i', d, 18)[0], struct.unpack_from('<i', d, 22)[0]
    stride = (w * 2 + 3) & ~3
    def px(x, y):
        row = abs(h) - 1 - y if h > 0 else y
        return d[off + row * stride + 2 * x: off + row * stride + 2 * x + 2]
    return px
a, b = load(sys.argv[1]), load(sys.argv[2])
x0, y0, x1, y1 = map(int, sys.argv[3:7])
print(sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if a(x, y) != b(x, y)))
PY
}

run() {
  local name="$1"
  shift
  local d="$tmp/$name"
  mkdir -p "$d"
  (cd "$d" &&
    XDG_RUNTIME_DIR="$d" XDG_DATA_HOME="$d" XDG_CONFIG_HOME="$d" SDL_AUDIODRIVER=dummy \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      "$@" "$zr" --game --frame-ms 50 --ticks 60 --hashes --replay "$d/markers.rpl" \
      --log-commands "$d/commands.txt" --input-script "$src/tests/fixtures/input/markers_replay.txt" \
      "$src/content" > "$d/out.txt" 2>&1) || fail "zr ($name) failed: $(cat "$d/out.txt")"
  grep -q "ended before the input script" "$d/out.txt" && fail "the script did not finish ($name)"
  grep -q "^replay: " "$d/out.txt" && fail "the replay was not written ($name): $(grep '^replay: ' "$d/out.txt")"
  [ -s "$d/markers.rpl" ] || fail "no replay ($name)"
  for f in markers_before markers_selected markers_ring; do
    [ -s "$d/$f.bmp" ] || fail "no picture $f ($name)"
  done
  # The exclamation mark over Mira's head once Aldric is selected, the ring where he was sent.
  (( $(differ_in "$d/markers_before.bmp" "$d/markers_selected.bmp" 322 312 338 332) > 5 )) \
    || fail "no exclamation mark over the partner ($name)"
  (( $(differ_in "$d/markers_selected.bmp" "$d/markers_ring.bmp" 145 322 175 338) > 10 )) \
    || fail "no ring where the order went ($name)"
  [ "$(grep -c '^CZRCmd' "$d/commands.txt")" -ge 3 ] || fail "the orders were not sent ($name): $(cat "$d/commands.txt")"
  grep '^tick ' "$d/out.txt" > "$d/recorded"
  [ "$(wc -l < "$d/recorded")" = 60 ] || fail "not 60 ticks recorded ($name): $(wc -l < "$d/recorded")"
  grep -q "netcmds 00000000" <(tail -n 1 "$d/recorded") && fail "the orders did not run ($name): $(tail -n 1 "$d/recorded")"

  "$zrdev" game run --data "$src/content" --play-replay "$d/markers.rpl" --hashes > "$d/played.txt" 2> "$d/err" \
    || fail "the replay failed ($name): $(cat "$d/err")"
  grep -m 60 '^tick ' "$d/played.txt" > "$d/played"
  cmp -s "$d/recorded" "$d/played" || fail "the replay went another way ($name): $(diff "$d/recorded" "$d/played" | head -4)"
  echo "$name: 60 ticks, the same hashes played back"
}

SDL_VIDEODRIVER=dummy run dummy env
if command -v xvfb-run > /dev/null; then
  run xvfb env SDL_VIDEODRIVER=x11 timeout 300 "$xvfb_run" -s "-screen 0 1024x768x24"
else
  echo "zr_markers_replay.sh: xvfb-run not installed, the X display half is skipped"
fi
exit 0
