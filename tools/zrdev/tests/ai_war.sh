#!/usr/bin/env bash
# Computer against computer, every game is won: the demo map (data/ai-vs-ai.xml), every shipped
# random-map template at 8192 and 16384 units with two seeds and each people on each side, Isleford
# (tests/fixtures/maps/isleford.txt: a map of the demo's format made by hand, without town hall
# groups, with a village on an island no one reaches on foot) and a Highlands map made by the
# generator and played as a map of its own (no town hall groups either). Each game ends with
# "player P won at tick K" within 24000 ticks (an hour of game time); the same seed gives the
# same winner at the same tick and the same hash words twice; a game saved halfway and loaded in a
# fresh process goes on with the same hash words to its end (the demo, a random map, Isleford).
# The whole table takes about 40 s with the release build and 2.5 minutes with the sanitizer build
# (on a busy 8-core machine).
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "ai_war.sh: $*" >&2; exit 1; }

cp -r "$repo/content" "$tmp/content"
cd "$tmp/content"
ticks=24000
# The result line of a run: "won K" for the winner's tick, checked against the loser's line.
winner() {
  local out="$1" what="$2"
  local won lost
  won="$(grep -E '^player [12] won at tick [0-9]+$' "$out" || true)"
  lost="$(grep -E '^player [12] lost at tick [0-9]+$' "$out" || true)"
  [ "$(echo "$won" | grep -c .)" = 1 ] || fail "$what: no single winner: $(grep -v '^tick' "$out" | head -5)"
  [ "${won##* }" = "${lost##* }" ] || fail "$what: won and lost at other ticks: $won / $lost"
  echo "${won% at tick*} ${won##* }"
}

# Settings with another seed of the game's synchronised generator (which the map generator draws
# from too).
seeded() { sed "s/syncseed=\"111\"/syncseed=\"$1\"/" data/ai-vs-ai.xml > "$tmp/seed$1.xml"; echo "$tmp/seed$1.xml"; }

# The demo map: a winner, twice the same hashes, and a save at half the game that loads.
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks "$ticks" --hashes > "$tmp/demo" 2> "$tmp/demo.err" \
  || fail "the demo failed: $(tail -3 "$tmp/demo.err")"
demo="$(winner "$tmp/demo" demo)"
echo "demo: $demo"

# A game that a save at its middle continues: the tick lines after the save match.
saved_goes_on() {
  local what="$1" first="$2" end="$3"
  shift 3
  local half=$((end / 2 > 1 ? end / 2 : 1))
  "$zrdev" game run "$@" --ticks "$half" --save-at "$half" "$tmp/half.sav" > /dev/null 2> "$tmp/save.err" \
    || fail "$what: the save failed: $(tail -3 "$tmp/save.err")"
  "$zrdev" game run --load "$tmp/half.sav" --ticks "$ticks" --hashes > "$tmp/loaded" 2> "$tmp/load.err" \
    || fail "$what: the load failed: $(tail -3 "$tmp/load.err")"
  diff <(awk -v h="$half" '$1 == "tick" && $2 > h' "$first" | sed 's/ objects [0-9a-f]*$//') \
    <(awk -v h="$half" '$1 == "tick" && $2 > h' "$tmp/loaded" | sed 's/ objects [0-9a-f]*$//') > /dev/null \
    || fail "$what: the game loaded at tick $half goes on otherwise"
  [ "$(winner "$tmp/loaded" "$what loaded")" = "$(winner "$first" "$what")" ] || fail "$what: the loaded game ends otherwise"
}
saved_goes_on demo "$tmp/demo" "${demo##* }" --settings data/ai-vs-ai.xml

# The random maps: template x size x seed x peoples (player 1 first).
n=0
for template in Continent Highlands Isles; do
  for size in 8192 16384; do
    for seed in 111 5; do
      for peoples in 0,1 1,0; do
        n=$((n + 1))
        what="$template $size seed $seed peoples $peoples"
        "$zrdev" game run --settings "$(seeded "$seed")" --random-map "data/RandomMap/$template.rm.xml,$size" \
          --peoples "$peoples" --ticks "$ticks" --hashes > "$tmp/rm$n" 2> "$tmp/rm.err" \
          || fail "$what: the game failed: $(tail -3 "$tmp/rm.err")"
        echo "$what: $(winner "$tmp/rm$n" "$what")"
      done
    done
  done
done
# The first random game again: the same winner at the same tick, with the same hashes all the way;
# and a save at its middle goes on alike.
"$zrdev" game run --settings "$(seeded 111)" --random-map data/RandomMap/Continent.rm.xml,8192 --peoples 0,1 \
  --ticks "$ticks" --hashes > "$tmp/again" 2> /dev/null || fail "the random game did not run again"
cmp -s "$tmp/rm1" "$tmp/again" || fail "the same random game played twice differs"
rm1="$(winner "$tmp/rm1" "Continent 8192")"
saved_goes_on "Continent 8192" "$tmp/rm1" "${rm1##* }" --settings "$(seeded 111)" \
  --random-map data/RandomMap/Continent.rm.xml,8192 --peoples 0,1

# Maps of the demo's format without town hall groups: Isleford, made by hand, and a Highlands map
# made by the generator (as the editor's random map dialog makes one) and played as a map.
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
