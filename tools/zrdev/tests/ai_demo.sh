#!/usr/bin/env bash
# The demo's computer players play whole games: two of them against each other (the same game
# twice, a save that goes on alike, every difficulty ends), and one against a human who gives no
# orders (data/settings.xml), who loses well within the hour; its debugging aids stay off the
# console unless switched on, and its food wagons stay few all game.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "ai_demo.sh: $*" >&2; exit 1; }

# Two computer players on the demo map: twice the same hashes, both players' Main.zs lines, the
# game's end, and a game saved at tick 500, before the end, goes on with the same hashes (and the
# same end) in a fresh process.
cd "$repo/content"
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks 4000 --hashes --trace > "$tmp/a" 2> "$tmp/a.err" \
  || fail "ai-vs-ai failed: $(tail -3 "$tmp/a.err")"
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks 4000 --hashes > "$tmp/b" 2> /dev/null || fail "second ai-vs-ai failed"
cmp -s "$tmp/a" "$tmp/b" || fail "two ai-vs-ai runs differ"
grep -qx 'trace: AI 1: raider Main.zs starts, every 6000 ms' "$tmp/a.err" || fail "no line of player 1: $(cat "$tmp/a.err")"
grep -qx 'trace: AI 2: Main.zs starts, batch 1 every 12000 ms' "$tmp/a.err" || fail "no line of player 2: $(cat "$tmp/a.err")"
# The computer players play the game to its end: one of them captures the other's town hall.
grep -Eqx 'player [12] lost at tick [0-9]+' "$tmp/a" || fail "nobody lost: $(grep -v '^tick' "$tmp/a")"
grep -Eq '^trace: player [12] captures (Greenholm|Redcliff)$' "$tmp/a.err" || fail "no town captured: $(cat "$tmp/a.err")"
if tail -1 "$tmp/a" | grep ' ai 00000000 ' > /dev/null; then fail "the computer players left the ai word 0"; fi
# The demo AI (Squads.zs) trains squads at its barracks and sends the others against the enemy.
grep -Eq '^trace: AI [12]: round [0-9]+ squads [1-9][0-9]* train 1 ' "$tmp/a.err" || fail "no training started: $(cat "$tmp/a.err")"
grep -Eq '^trace: AI [12]: round [0-9]+ squads [1-9][0-9]* train 3 ' "$tmp/a.err" || fail "no training ended: $(cat "$tmp/a.err")"
grep -Eq '^trace: AI [12]: squad [0-9]+ sent to GAIKA [1-9]' "$tmp/a.err" || fail "no squad sent: $(cat "$tmp/a.err")"
grep -Eq '^trace: AI [12]: food wagon for squad [0-9]+$' "$tmp/a.err" || fail "no food wagon sent: $(cat "$tmp/a.err")"
# The send order (AIOSendSquad.zs) sets the sent squads marching on an enemy in the GAIKA.
grep -Eq '^trace: AI [12]: squad [0-9]+ (attacks in|marches on) GAIKA [1-9]' "$tmp/a.err" || fail "no squad set out: $(cat "$tmp/a.err")"
# Without enemies in the way, a squad sent to the enemy's walled town besieges its gate.
grep -Eq '^trace: AI [12]: squad [0-9]+ besieges a gate in GAIKA [1-9]' "$tmp/a.err" || fail "no siege: $(cat "$tmp/a.err")"
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks 500 --save-at 500 "$tmp/ai.sav" > /dev/null 2>&1 || fail "save failed"
"$zrdev" game run --load "$tmp/ai.sav" --ticks 4000 --hashes > "$tmp/c" 2> "$tmp/c.err" || fail "load failed: $(cat "$tmp/c.err")"
diff <(awk '$2 > 500' "$tmp/a" | sed 's/ objects [0-9a-f]*$//') <(awk '$2 > 500' "$tmp/c" | sed 's/ objects [0-9a-f]*$//') > /dev/null \
  || fail "the loaded game's hashes differ"
diff <(grep '^player' "$tmp/a") <(grep '^player' "$tmp/c") > /dev/null || fail "the loaded game ends otherwise: $(grep '^player' "$tmp/c")"
# Easy and Hard differ from Normal only in the variables of "ai.ini": the same scripts start with
# their values, and the game ends within 60 minutes of game time (24000 ticks) at every level.
for level in 1:'batch 1 every 20000 ms' 3:'batch 2 every 8000 ms'; do
  sed "s/difficulty=\"2\"/difficulty=\"${level%%:*}\"/g" data/ai-vs-ai.xml > "$tmp/level.xml"
  "$zrdev" game run --settings "$tmp/level.xml" --ticks 24000 --trace > "$tmp/l" 2> "$tmp/l.err" || fail "level ${level%%:*} failed"
  grep -qx "trace: AI 2: Main.zs starts, ${level#*:}" "$tmp/l.err" || fail "level ${level%%:*}: $(grep 'Main.zs' "$tmp/l.err")"
  grep -Eqx 'player [12] lost at tick [0-9]+' "$tmp/l" || fail "level ${level%%:*}: nobody lost"
done
# Against a human player who gives no orders (the demo's own settings), the computer player takes
# the village within 20 minutes of game time (8000 ticks), and the human's town within 30: player
# 1 has lost by tick 12000, half the 24000 the war table allows.
"$zrdev" game run --ticks 12000 --objects 8000 --trace --hashes --save-at 2000 "$tmp/v.sav" > "$tmp/v" 2> "$tmp/v.err" \
  || fail "the passive game failed"
grep -qx 'trace: player 2 captures Hilltop' "$tmp/v.err" || fail "no capture of the village: $(grep captures "$tmp/v.err")"
grep -Eq '^object [0-9]+ GVillage owner 2 ' "$tmp/v" || fail "the village is not player 2's: $(grep GVillage "$tmp/v")"
grep -qx 'trace: player 2 captures Greenholm' "$tmp/v.err" || fail "no capture of the town: $(grep captures "$tmp/v.err")"
lost="$(sed -n 's/^player 1 lost at tick \([0-9]*\)$/\1/p' "$tmp/v")"
[ -n "$lost" ] && [ "$lost" -le 12000 ] || fail "the idle player 1 has not lost by tick 12000: $(grep -v '^tick\|^object' "$tmp/v")"
grep -qx 'player 2 won at tick '"$lost" "$tmp/v" || fail "player 2 did not win: $(grep -v '^tick\|^object' "$tmp/v")"
# Saved at tick 2000 with the computer player at war and loaded in a fresh process, it goes on
# with the same hashes.
"$zrdev" game run --load "$tmp/v.sav" --ticks 12000 --hashes > "$tmp/w" 2> /dev/null || fail "the passive game did not load"
diff <(awk '$1 == "tick" && $2 > 2000' "$tmp/v" | sed 's/ objects [0-9a-f]*$//') \
  <(awk '$1 == "tick" && $2 > 2000' "$tmp/w" | sed 's/ objects [0-9a-f]*$//') > /dev/null \
  || fail "the passive game's hashes differ after loading"
# The idle human's demo on the console for 20000 ticks: the computer player's debugging aids stay
# off the screen (no squad dumps) and its food wagons stay four at most all game; switched on at the prompt
# (SetAIVar(2, ViewSquads, 1): a debugging aid), the next round dumps the squads.
"$zrdev" game run --ticks 20000 --console --objects 2000 --objects 4000 --objects 6000 --objects 8000 --objects 20000 \
  > "$tmp/c" 2> /dev/null || fail "the console run failed"
if grep -q '^console: Squad [0-9]*(' "$tmp/c"; then fail "AI debug lines on the console: $(grep -m 3 '^console: Squad' "$tmp/c")"; fi
for t in 2000 4000 6000 8000 20000; do
  wagons="$(awk -v t="$t" '/^tick /{on=($2==t);next} on' "$tmp/c" | grep -c '^object [0-9]* Trader ' || true)"
  [ "$wagons" -le 4 ] || fail "$wagons food wagons at tick $t: $(grep ' Trader ' "$tmp/c" | tail -5)"
done
"$zrdev" game run --ticks 2000 --console --exec 100 'SetAIVar(2, ViewSquads, 1)' > "$tmp/cv" 2> /dev/null \
  || fail "the run with the squad dump failed"
grep -Eq '^console: Squad [0-9]+\(2\)\[[0-9]+/[0-9]+\], SrcGAIKA' "$tmp/cv" || fail "ViewSquads dumped nothing: $(grep '^console' "$tmp/cv")"
echo "ai_demo.sh: ok"
