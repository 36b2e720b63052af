#!/usr/bin/env bash
# Computer against computer, every game is won (the table goes on in ai_war_continent.sh,
# ai_war_highlands.sh and ai_war_isles.sh, one random-map template each): the demo map
# (data/ai-vs-ai.xml), Isleford (tests/fixtures/maps/isleford.txt: a map of the demo's format made
# by hand, without town hall groups, with a village on an island no one reaches on foot) and a
# Highlands map made by the generator and played as a map of its own (no town hall groups either),
# as the editor's random map dialog makes one. Each game ends with "player P won at tick K" within
# 24000 ticks (an hour of game time); a game saved halfway and loaded in a fresh process goes on
# with the same hash words to its end (the demo and Isleford).
set -euo pipefail
zrdev="$1"
repo="$2"
source "$repo/tools/zrdev/tests/lib/ai_war.sh"

# The demo map: a winner, and a save at half the game that loads.
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks "$ticks" --hashes > "$tmp/demo" 2> "$tmp/demo.err" \
  || fail "the demo failed: $(tail -3 "$tmp/demo.err")"
demo="$(winner "$tmp/demo" demo)"
echo "demo: $demo"
saved_goes_on demo "$tmp/demo" "${demo##* }" --settings data/ai-vs-ai.xml

# Maps of the demo's format without town hall groups: Isleford, made by hand, and a Highlands map
# made by the generator and played as a map.
mkdir -p games/Isleford/Maps games/Highmade/Maps
"$zrdev" map make --root . "$repo/tests/fixtures/maps/isleford.txt" games/Isleford/Maps/Isleford > /dev/null \
  || fail "Isleford was not made"
"$zrdev" map random --root . --template data/RandomMap/Highlands.rm.xml --seed 5 --size 8192 --players 2 \
  games/Highmade/Maps/Highmade > /dev/null 2>&1 || fail "the Highlands map was not made"
for map in Isleford Highmade; do
  sed "s/Fordvale/$map/g" games/Fordvale/game.xml > "games/$map/game.xml"
  sed "s#games/Fordvale#games/$map#" data/ai-vs-ai.xml > "$tmp/$map.xml"
  "$zrdev" game run --settings "$tmp/$map.xml" --ticks "$ticks" --hashes > "$tmp/$map" 2> "$tmp/map.err" \
    || fail "$map: the game failed: $(tail -3 "$tmp/map.err")"
  echo "$map: $(winner "$tmp/$map" "$map")"
done
isle="$(winner "$tmp/Isleford" Isleford)"
saved_goes_on Isleford "$tmp/Isleford" "${isle##* }" --settings "$tmp/Isleford.xml"
echo "ai_war.sh: ok"
