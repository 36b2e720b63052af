#!/usr/bin/env bash
# Computer against computer on generated Continent maps (tools/zrdev/tests/lib/ai_war.sh): at
# 8192 and 16384 units, two seeds, each people on each side, every game is won within 24000
# ticks. The first game played again gives the same winner at the same tick with the same hash
# words all the way, and saved at its middle and loaded in a fresh process it goes on alike.
set -euo pipefail
zrdev="$1"
repo="$2"
source "$repo/tools/zrdev/tests/lib/ai_war.sh"

random_rows Continent
"$zrdev" game run --settings "$(seeded 111)" --random-map data/RandomMap/Continent.rm.xml,8192 --peoples 0,1 \
  --ticks "$ticks" --hashes > "$tmp/again" 2> /dev/null || fail "the random game did not run again"
cmp -s "$tmp/rm1" "$tmp/again" || fail "the same random game played twice differs"
rm1="$(winner "$tmp/rm1" "Continent 8192")"
saved_goes_on "Continent 8192" "$tmp/rm1" "${rm1##* }" --settings "$(seeded 111)" \
  --random-map data/RandomMap/Continent.rm.xml,8192 --peoples 0,1
echo "ai_war_continent.sh: ok"
