#!/usr/bin/env bash
# zrdev ai map runs the computer players' map analysis on the demo map: its land and sea areas,
# its GAIKAs (one per settlement, free ones for the rest) and the catapult spots of its towns,
# and draws the GAIKAs into a BMP.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "ai.sh: $*" >&2; exit 1; }

map="$repo/content/games/Fordvale/Maps/Fordvale"
"$zrdev" ai map --root "$repo/content" "$map" --picture "$tmp/gaikas.bmp" > "$tmp/out" 2> "$tmp/err" \
  || fail "ai map failed: $(cat "$tmp/out" "$tmp/err")"
grep -qx 'slots 16 x 16' "$tmp/out" || fail "slot grid: $(head -1 "$tmp/out")"
grep -q '^lsa 1 ' "$tmp/out" || fail "no area: $(cat "$tmp/out")"
# Every settlement of the demo grows a GAIKA of its own.
for s in 0 1 2; do
  grep -Eq "^settlement $s \"[A-Za-z]+\" gaika [1-9][0-9]* spots [0-9]+$" "$tmp/out" || fail "settlement $s: $(cat "$tmp/out")"
done
grep -Eq '^gaika [0-9]+ lsa [0-9]+ box [0-9,-]+ centre [0-9-]+,[0-9-]+ coverage [0-9]+ settlement 0 adj ' "$tmp/out" \
  || fail "no GAIKA of settlement 0: $(cat "$tmp/out")"
grep -qx 'picture 256 x 256 written to '"$tmp/gaikas.bmp" "$tmp/out" || fail "no picture line: $(tail -1 "$tmp/out")"
[ "$(head -c 2 "$tmp/gaikas.bmp")" = BM ] || fail "the picture is no BMP"
# Twice the same: the analysis is deterministic.
"$zrdev" ai map --root "$repo/content" "$map" > "$tmp/again" 2> /dev/null || fail "second run failed"
diff <(grep -v '^picture' "$tmp/out") "$tmp/again" > /dev/null || fail "the analysis differs between runs"

# A folder that holds no map, and a usage mistake.
if "$zrdev" ai map --root "$repo/content" "$tmp/none" > /dev/null 2> "$tmp/err"; then fail "a missing map loaded"; fi
[ -s "$tmp/err" ] || fail "no failure message"
set +e
"$zrdev" ai > /dev/null 2>&1
[ $? = 2 ] || fail "usage mistake did not exit 2"
set -e
