#!/usr/bin/env bash
# zrdev game run plays the shipped settings' game headless: every tick prints its number and the
# game time it began at ((K - 1) x 150 ms at the normal speed); two runs of the same game print the
# same hashes at every tick; a game saved half-way, loaded in a fresh process and played on prints
# the same hashes as the straight run at every tick after the load. Usage mistakes exit 2.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "game.sh: $*" >&2; exit 1; }
cd "$tmp"

usage() {  # usage ARGS...: the command must refuse its arguments with exit code 2
  set +e
  "$zrdev" game "$@" > out 2> err
  local rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "game $* exited $rc, not 2"
  grep -q "^usage: zrdev game run" err || fail "game $* gave no usage: $(cat err)"
}
usage
usage walk --ticks 3
usage run
usage run --ticks 0
usage run --ticks -4
usage run --ticks 3 --save-at 2
usage run --ticks 3 --bogus
usage run --ticks 3 --exec 2
usage run --ticks 3 --exec x 'GetTime()'

# The tick formula, from the top of a clone (content found by default) and with --data.
(cd "$repo" && "$zrdev" game run --ticks 12 > "$tmp/plain") || fail "run from the clone failed"
[ "$(wc -l < plain)" = 12 ] || fail "not 12 ticks: $(cat plain)"
for k in 1 2 7 12; do
  grep -qx "tick $k time $(( (k - 1) * 150 ))" plain || fail "tick $k: $(cat plain)"
done

# Two straight runs: the same hashes at every tick.
T=40
"$zrdev" game run --data "$repo/content" --ticks $T --hashes > straight1 || fail "first run failed"
"$zrdev" game run --data "$repo/content" --ticks $T --hashes > straight2 || fail "second run failed"
[ "$(wc -l < straight1)" = $T ] || fail "not $T ticks: $(cat straight1)"
cmp -s straight1 straight2 || fail "two runs differ: $(diff straight1 straight2 | head)"
grep -q "threads [0-9a-f]\{8\} .* hash [0-9a-f]\{8\} objects [0-9a-f]\{8\}$" straight1 || fail "no hashes: $(head -2 straight1)"

# Saved at tick T/2 on the way: saving changes nothing of the run. Loaded in a fresh process and
# played on to T: every tick after the load prints what the straight run printed.
"$zrdev" game run --data "$repo/content" --ticks $T --hashes --save-at $((T / 2)) half.sav > saving \
  || fail "the run that saves failed"
cmp -s saving straight1 || fail "saving changed the run: $(diff straight1 saving | head)"
[ -s half.sav ] || fail "no saved game written"
"$zrdev" game run --data "$repo/content" --ticks $T --hashes --load half.sav > loaded || fail "the loaded run failed"
# The objects' own checksum at the end of each line is no saved state: it starts again at a load.
tail -n $((T / 2)) straight1 | sed 's/ objects [0-9a-f]*$//' > second-half
sed -i 's/ objects [0-9a-f]*$//' loaded
cmp -s loaded second-half || fail "the loaded game went another way: $(diff second-half loaded | head)"
set +e
"$zrdev" game run --data "$repo/content" --ticks 3 --load no-such.sav > out 2> err
rc=$?
set -e
[ "$rc" -eq 1 ] && [ ! -s out ] || fail "a missing saved game: exit $rc, $(cat out err)"

# A settings file outside the data folder, and one that names no game folder.
sed 's/games\/Fordvale/games\/Nowhere/' "$repo/content/data/settings.xml" > nowhere.xml
set +e
"$zrdev" game run --data "$repo/content" --settings nowhere.xml --ticks 2 > out 2> err
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "a missing game folder exited $rc"
grep -q "^zrdev game: .*nowhere.xml" err || fail "a missing game folder said: $(cat err)"
cp "$repo/content/data/settings.xml" here.xml
"$zrdev" game run --data "$repo/content" --settings here.xml --ticks 3 > out || fail "an outside settings file failed"
[ "$(wc -l < out)" = 3 ] || fail "outside settings: $(cat out)"
# An absolute name: the data folder joined with it is the name itself, yet it lies outside.
"$zrdev" game run --data "$repo/content" --settings "$PWD/here.xml" --ticks 3 > out || fail "an absolute settings name failed"
[ "$(wc -l < out)" = 3 ] || fail "absolute settings: $(cat out)"

# --exec runs statements through the game's prompt after their tick's line: the console line and
# the script error of a player number outside 1..16, a script run from the examples, and a
# statement that does not compile, which the game survives.
"$zrdev" game run --data "$repo/content" --ticks 4 --console --trace \
  --exec 2 'DiplShareView(1, 17, true)' --exec 3 'Run("data/scripts/examples/diplomacy.zs")' \
  --exec 3 'nosuch(' > out 2> err || fail "--exec failed: $(cat err)"
[ "$(grep -c '^tick ' out)" = 4 ] || fail "--exec: $(cat out)"
sed -n '/^tick 2 /,/^tick 3 /p' out | grep '^console: (called for players 1 and 17)$' > /dev/null || fail "--exec console: $(cat out)"
grep -q '^script error: Function DiplShareView: Player number should be between 1 and 16$' err || fail "--exec error: $(cat err)"
grep -q '^trace: players 1 and 2 are at peace$' err || fail "--exec run: $(cat err)"
grep -q '^exec 3: nosuch(: ' err || fail "--exec compile failure: $(cat err)"

echo ok
