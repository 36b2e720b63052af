#!/usr/bin/env bash
# The barracks' three upgrades go in order, each only after the one before (an early click on the
# third is refused), and barracks at the third level train soldiers at level 2.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$repo"

fail() { echo "barracks_levels.sh: $*" >&2; exit 1; }
# The demo with gold enough for every upgrade; the level of the soldier trained last.
play() {
  "$zrdev" game run --ticks 300 --orders "$1" --trace \
    --exec 2 'ClassPlayerObjs("Barracks", 1).NearestObj(Point(640, 384)).AsBuilding().settlement.SetGold(5000)' \
    --exec 299 'Write("soldier level " + ClassPlayerObjs("Soldier", 1).NearestObj(Point(640, 480)).AsUnit().level + "\n")' \
    > /dev/null 2> "$2" || fail "the game failed: $(tail -3 "$2")"
}

cat > "$tmp/all.txt" <<'ORDERS'
2 select 23
3 bar GBarrack Level 3
4 bar Barrack Level 1
60 bar Barrack Level 2
120 bar GBarrack Level 3
180 bar Train Soldier
ORDERS
play "$tmp/all.txt" "$tmp/all"
grep -o "barracks of player 1 reach level [0-9]" "$tmp/all" > "$tmp/levels"
printf 'barracks of player 1 reach level %s\n' 1 2 3 | diff - "$tmp/levels" > /dev/null \
  || fail "the upgrades did not come in order, once each: $(cat "$tmp/levels")"
grep -q "trace: soldier level 2$" "$tmp/all" || fail "a veterans' barracks trained: $(grep "soldier level" "$tmp/all")"

grep -v "GBarrack Level 3" "$tmp/all.txt" > "$tmp/two.txt"
play "$tmp/two.txt" "$tmp/two"
grep -q "trace: soldier level 1$" "$tmp/two" || fail "an armoury trained: $(grep "soldier level" "$tmp/two")"
echo "barracks_levels.sh: ok"
