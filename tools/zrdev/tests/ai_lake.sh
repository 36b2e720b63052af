#!/usr/bin/env bash
# The lake demo game (data/lakeside.xml): two land areas across a deep lake, a shipyard and a boat
# on each shore. Its map is made from its text picture as committed; data/ai/.tests/Gaikas.zs
# prints what a computer player sees: the GAIKAs, its first view, the strengths, the routes
# between the land areas (three areas across the water with a boat of its own, none without) and
# the boats and needs on the water.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "ai_lake.sh: $*" >&2; exit 1; }

cd "$repo/content"
"$zrdev" map make --root . maps/src/lakeside.txt "$tmp/Lakeside" > /dev/null 2> "$tmp/err" || fail "map make failed: $(cat "$tmp/err")"
for f in map.xml map.obj.xml terrain.pass.grid terrain.terrain.grid; do
  cmp -s "$tmp/Lakeside/$f" "games/Lakeside/Maps/Lakeside/$f" || fail "games/Lakeside/Maps/Lakeside/$f is not what its source makes"
done

run() {
  "$zrdev" ai run --root . --settings data/lakeside.xml --player "$1" --ticks 40 data/ai/.tests/Gaikas.zs > "$tmp/p$1" 2> "$tmp/err" \
    || fail "ai run of player $1 failed: $(cat "$tmp/p$1" "$tmp/err")"
}
run 2
run 3
grep -Eqx 'trace: GAIKACount [4-9]' "$tmp/p2" || fail "GAIKA count: $(cat "$tmp/p2")"
grep -qx 'trace: LAIKA(2, 1) 1' "$tmp/p2" || fail "first view: $(cat "$tmp/p2")"
grep -Eq '^trace: GAIKA::Eval [0-9]+ lsa [0-9]+ own [1-9][0-9]* enemy 0$' "$tmp/p2" || fail "no own strength: $(cat "$tmp/p2")"
# Player 2 has a boat on the lake: the way across takes three areas, either way.
[ "$(grep -Ec '^trace: CheckLsaPath ([0-9]+) ([0-9]+) 3$' "$tmp/p2")" = 2 ] || fail "no route across: $(cat "$tmp/p2")"
grep -Eqx 'trace: CheckLsaPath ([0-9]+) \1 1' "$tmp/p2" || fail "no route to itself: $(cat "$tmp/p2")"
grep -Eqx 'trace: Ships 2 lsa [0-9]+ 1 need 0' "$tmp/p2" || fail "boat of player 2: $(cat "$tmp/p2")"
# Player 3 has none: no route across, and each failed route raised its need there by one.
if grep -Eq '^trace: CheckLsaPath [0-9]+ [0-9]+ 3$' "$tmp/p3"; then fail "player 3 crossed without a boat: $(cat "$tmp/p3")"; fi
grep -Eqx 'trace: Ships 3 lsa [0-9]+ 0 need 2' "$tmp/p3" || fail "need of player 3: $(cat "$tmp/p3")"
# Deterministic: the same run prints the same.
"$zrdev" ai run --root . --settings data/lakeside.xml --player 2 --ticks 40 data/ai/.tests/Gaikas.zs > "$tmp/again" 2> /dev/null
cmp -s "$tmp/p2" "$tmp/again" || fail "two runs differ"
echo "ai_lake.sh: ok"
