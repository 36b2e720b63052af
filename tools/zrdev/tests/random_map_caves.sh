#!/usr/bin/env bash
# A random map's caves come in linked pairs, and a soldier sent into one by a right click comes out
# of the other, in front of its mouth.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$repo"

fail() { echo "random_map_caves.sh: $*" >&2; exit 1; }
# On this map the way from the human player's town to the nearest cave is clear of wolves.
run() { "$zrdev" game run --random-map data/RandomMap/Continent.rm.xml,8192 "$@"; }

# The human player (the owner of the first town hall) trains a soldier at its barracks.
run --ticks 2 --objects 1 > "$tmp/start"
owner=$(awk '$1 == "object" && $3 ~ /Townhall$/ { print $5; exit }' "$tmp/start")
barracks=$(awk -v o="$owner" '$1 == "object" && $3 ~ /Barracks$/ && $5 == o { print $2; exit }' "$tmp/start")
[ -n "$barracks" ] || fail "the first player has no barracks"
printf '2 select %s\n3 bar Train Soldier\n' "$barracks" > "$tmp/train.txt"
run --ticks 400 --orders "$tmp/train.txt" --objects 399 > "$tmp/objects" || fail "the training game failed"
soldier=$(awk -v o="$owner" '$1 == "object" && $3 == "Soldier" && $5 == o { print $2; exit }' "$tmp/objects")
[ -n "$soldier" ] || fail "no soldier was trained: $(grep -c . "$tmp/objects") lines"
read -r sx sy < <(awk -v h="$soldier" '$1 == "object" && $2 == h { print $7, $8 }' "$tmp/objects")
# The caves, the nearest to the soldier first.
awk -v x="$sx" -v y="$sy" '$1 == "object" && $3 == "Teleport" { dx = $7 - x; dy = $8 - y; print dx * dx + dy * dy, $2, $7, $8 }' \
  "$tmp/objects" | sort -n > "$tmp/caves"
[ "$(wc -l < "$tmp/caves")" -ge 2 ] || fail "fewer than two caves: $(cat "$tmp/caves")"
[ $(( $(wc -l < "$tmp/caves") % 2 )) = 0 ] || fail "a cave without its pair: $(cat "$tmp/caves")"
read -r _ cave cx cy < "$tmp/caves"

printf '%s398 deselect %s\n398 select %s\n399 default %s %s %s\n' "$(cat "$tmp/train.txt")
" "$barracks" "$soldier" "$cx" "$cy" "$cave" > "$tmp/enter.txt"
run --ticks 900 --trace --orders "$tmp/enter.txt" --objects 899 > "$tmp/out" 2> "$tmp/err" || fail "the cave game failed: $(cat "$tmp/err")"
grep -q "trace: a unit of player 1 comes out of a cave" "$tmp/err" || fail "the soldier did not go through: $(grep trace "$tmp/err" | tail -3)"
read -r ex ey < <(awk -v h="$soldier" '$1 == "object" && $2 == h { print $7, $8 }' "$tmp/out")
# It stands by a cave other than the one it went into: within 150 of it and far from the first.
near=$(awk -v x="$ex" -v y="$ey" -v c="$cave" '$1 == "object" && $3 == "Teleport" && $2 != c {
         dx = $7 - x; dy = $8 - y; if (dx * dx + dy * dy <= 150 * 150) print $2 }' "$tmp/out")
[ -n "$near" ] || fail "the soldier stands at $ex $ey, by no other cave: $(grep Teleport "$tmp/out")"
far=$(( (ex - cx) * (ex - cx) + (ey - cy) * (ey - cy) ))
[ "$far" -gt $((1000 * 1000)) ] || fail "the soldier is still by the cave it went into ($ex $ey)"
echo "random_map_caves.sh: soldier $soldier went through cave $cave and came out at $ex $ey by cave $near"
