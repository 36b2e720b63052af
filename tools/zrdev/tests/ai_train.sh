#!/usr/bin/env bash
# A computer player trains by the rules: on Isleford (tests/fixtures/maps/isleford.txt, a map of
# the demo's format made by hand) the human player 1 orders a soldier at its green barracks from
# the command bar while computer player 2 orders one at its red barracks through its train order
# (AIO_Train, data/ai/AIOTrain.zs). Each costs its settlement the command's 60 gold at once and
# each soldier steps out only after the command's 8 seconds. Then: the computer player of either
# people trains soldiers on a random map, and every profile the game set-up offers trains and
# attacks within 6000 ticks (15 minutes of game time) on one.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "ai_train.sh: $*" >&2; exit 1; }

cp -r "$repo/content" "$tmp/content"
cd "$tmp/content"
mkdir -p games/Isleford/Maps
"$zrdev" map make --root . "$repo/tests/fixtures/maps/isleford.txt" games/Isleford/Maps/Isleford > /dev/null \
  || fail "the map was not made"
sed 's/Fordvale/Isleford/g' games/Fordvale/game.xml > games/Isleford/game.xml
sed 's#games/Fordvale#games/Isleford#' data/settings.xml > "$tmp/isle.xml"
# The computer player of the test does nothing but give one train order at 15.15 s (player 2's
# main script and steps start 0.75 s into the game): the execution AI starts it at its step at
# 15.25 s, in tick 102 (ticks of 150 ms), a tick after the human's order of tick 99 runs.
cat > data/ai/Main.zs <<'ZS'
// void
Sleep(14400);
AIO_Train(0, "Soldier", 1, 5);
for (;;) Sleep(100000);
ZS
cat > "$tmp/orders" <<'EOF'
99 select 19
99 bar Train Soldier
EOF
gold='Write("gold " + GetSettlement("Westford").gold + " " + GetSettlement("Eastford").gold + "\n")'
# The towns bring in the same gold at the same times (4 about every 10 s, none between ticks 100
# and 105).
"$zrdev" game run --settings "$tmp/isle.xml" --ticks 300 --orders "$tmp/orders" --trace \
  --exec 100 "$gold" --exec 105 "$gold" --exec 290 "$gold" \
  --objects 100 --objects 150 --objects 160 > "$tmp/run" 2> "$tmp/err" || fail "the game failed: $(tail -5 "$tmp/err")"
# The barracks of the test map: the green one of player 1, the red one of player 2.
grep -Eq '^object 19 Barracks owner 1 ' "$tmp/run" || fail "handle 19 is no green barracks: $(grep Barracks "$tmp/run" | head -2)"
grep -Eq '^object 25 RBarracks owner 2 ' "$tmp/run" || fail "handle 25 is no red barracks: $(grep Barracks "$tmp/run" | head -2)"
mapfile -t golds < <(grep -E '^trace: gold ' "$tmp/err" | cut -d' ' -f3,4)
[ "${#golds[@]}" = 3 ] || fail "gold probes: $(grep 'gold' "$tmp/err")"
read -r g0 r0 <<< "${golds[0]}"
read -r g1 r1 <<< "${golds[1]}"
read -r g2 r2 <<< "${golds[2]}"
[ "$g0" = "$r0" ] || fail "the towns start with other gold: ${golds[*]}"
[ "$((g0 - g1))" = 60 ] || fail "the human's soldier cost $((g0 - g1)) gold, not 60: ${golds[*]}"
[ "$((r0 - r1))" = 60 ] || fail "the computer player's soldier cost $((r0 - r1)) gold, not 60: ${golds[*]}"
[ "$g2" = "$r2" ] || fail "the towns' gold went apart afterwards: ${golds[*]}"
grep -qx 'trace: AI 2: ordered 1 Soldier of 1 at settlement 1' "$tmp/err" || fail "no train order of player 2: $(grep 'AI 2' "$tmp/err")"
# Soldiers of each player at a tick (owner 1 or 2).
soldiers() { awk -v t="$1" '/^tick /{on=($2==t);next} on' "$tmp/run" | grep -c "^object [0-9]* Soldier owner $2 " || true; }
for p in 1 2; do
  [ "$(soldiers 100 $p)" = 2 ] || fail "player $p starts with $(soldiers 100 $p) soldiers"
  # 7.35 s after the orders (tick 150) the recruits still drill; 8.85 s after (tick 160) each has
  # stepped out.
  [ "$(soldiers 150 $p)" = 2 ] || fail "player $p has a soldier before its training time"
  [ "$(soldiers 160 $p)" = 3 ] || fail "player $p has $(soldiers 160 $p) soldiers after the training time"
done
grep -qx 'trace: barracks of player 1 trained a soldier' "$tmp/err" || fail "no soldier of player 1"
grep -qx 'trace: barracks of player 2 trained a soldier' "$tmp/err" || fail "no soldier of player 2"

# The shipped scripts again: the computer player of the red people (player 2) and of the green
# people (player 1, after them) train on a random map; the red one's barracks are "RBarracks".
cp "$repo/content/data/ai/Main.zs" data/ai/Main.zs
for peoples in 0,1 1,0; do
  "$zrdev" game run --settings data/ai-vs-ai.xml --random-map data/RandomMap/Continent.rm.xml,8192 --peoples "$peoples" \
    --ticks 2400 --objects 1 --trace > "$tmp/rm" 2> "$tmp/rm.err" || fail "random map ($peoples) failed: $(tail -3 "$tmp/rm.err")"
  for p in 1 2; do
    grep -Eq "^trace: AI $p: ordered [1-9][0-9]* (Soldier|Archer) of " "$tmp/rm.err" || fail "player $p ($peoples) ordered nobody"
    grep -Eq "^trace: barracks of player $p trained a (soldier|archer)$" "$tmp/rm.err" || fail "player $p ($peoples) trained nobody"
  done
  red=$((${peoples%%,*} == 1 ? 1 : 2))
  grep -Eq "^object [0-9]+ RBarracks owner $red " "$tmp/rm" || fail "player $red ($peoples) has no red barracks"
done

# Every profile the set-up offers (not the test scripts of data/ai/.tests) trains and attacks on a
# random map within 6000 ticks, against an idle human.
"$zrdev" ai profiles --root . > "$tmp/profiles" || fail "ai profiles failed"
grep -qx 'profile RAIDER' "$tmp/profiles" || fail "the raider is not offered: $(cat "$tmp/profiles")"
if grep -q '^profile \.\|TESTS' "$tmp/profiles"; then fail "test scripts offered as a profile: $(cat "$tmp/profiles")"; fi
while read -r _ profile; do
  sed "s/ai=\"default\"/ai=\"$profile\"/" data/settings.xml > "$tmp/p.xml"
  grep -q "ai=\"$profile\"" "$tmp/p.xml" || fail "no settings for $profile"
  "$zrdev" game run --settings "$tmp/p.xml" --random-map data/RandomMap/Highlands.rm.xml,8192 --ticks 6000 --trace \
    > /dev/null 2> "$tmp/p.err" || fail "$profile: the game failed: $(tail -3 "$tmp/p.err")"
  grep -Eq '^trace: barracks of player 2 trained a (soldier|archer)$' "$tmp/p.err" || fail "$profile trains nobody"
  grep -Eq '^trace: AI 2: squad [0-9]+ (attacks in|marches on|besieges a gate in|builds a catapult against) GAIKA [1-9]' \
    "$tmp/p.err" || fail "$profile attacks nobody: $(grep '^trace: AI 2' "$tmp/p.err" | tail -5)"
done < "$tmp/profiles"
echo "ai_train.sh: ok"
