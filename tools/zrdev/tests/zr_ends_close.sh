#!/usr/bin/env bash
# zr ends by itself, on a real X display (an Xvfb of the test's own, 1024 x 768 as the scripted
# clicks are written for), when the window's close button is pressed with the game menu, its Save
# dialog, the in-game Options dialog or the surrender question open: within 2 seconds (of its own
# processor time, when a loaded computer keeps it waiting for one), with exit 0. When the X server
# goes away while zr plays, zr ends within 2 seconds with one line on stderr, and the next zr starts
# (the single-instance lock does not hold it back). Skipped (and said so) when Xvfb is not
# installed.
set -euo pipefail
zr="$(cd "$(dirname "$1")" && pwd)/zr"
src="$2"
. "$src/tools/zrdev/tests/lib/zr_ends.sh"

start_x
# The window's close button with a dialog open (the script's last line) ends zr by itself.
for place in gamemenu save options question; do
    start "close_$place" "$(script_of "$place")
close"
    until_there "close_$place" "$place.bmp" 180
    ends_within "close_$place" 2
    [ "$rc" = 0 ] || fail "close_$place: zr ended with exit $rc: $(tail -n 5 "$tmp/close_$place/err.txt")"
done

# The X server goes away while zr plays: one line, at once; the next zr (on the same lock folder)
# starts and plays.
mkdir -p "$tmp/lock"
LOCKDIR="$tmp/lock" start lost "" --game
until_there lost "tick 5" 120
before=$(wc -l < "$tmp/lost/err.txt")
kill -9 "$xpid"
wait "$xpid" 2> /dev/null || true
xpid=""
ends_within lost 2
[ "$rc" != 0 ] || fail "a lost display ended zr with exit 0"
said="$(tail -n +$((before + 1)) "$tmp/lost/err.txt")"
[ "$said" = "zr: the connection to the display was lost" ] || fail "a lost display said: $said"
start_x
LOCKDIR="$tmp/lock" start after "" --game --ticks 3
ends_within after 120
[ "$rc" = 0 ] || fail "the next zr failed (exit $rc): $(tail -n 5 "$tmp/after/out.txt" "$tmp/after/err.txt")"
! grep -q "another copy is running" "$tmp/after/out.txt" || fail "the next zr was held back by the lock"
grep -q "^game: tick 3," "$tmp/after/out.txt" || fail "the next zr did not play: $(tail -n 5 "$tmp/after/out.txt")"
echo ok
