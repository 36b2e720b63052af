#!/usr/bin/env bash
# The demo adventure (data/adventure.xml, the game folder games/Twinvales): its two maps and its
# starting store (the inn records) are what their sources make; the party travels to Riverend's inn and back to Hillford's gate through the
# prompt, each change said as "map KEY"; a bad map name changes nothing; and an adventure saved on
# any map, before or after any travel, goes on in a fresh process with the same hashes at every
# tick as the run that saved it, on the map it was saved on and on the maps it travels back to.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "adventure.sh: $*" >&2; exit 1; }

cd "$repo/content"
for m in Hillford Riverend; do
  src="maps/src/$(echo "$m" | tr 'A-Z' 'a-z').txt"
  "$zrdev" map make --root . "$src" "$tmp/$m" > /dev/null 2> "$tmp/err" || fail "map make $m failed: $(cat "$tmp/err")"
  for f in map.xml map.obj.xml terrain.pass.grid terrain.terrain.grid terrain.height.grid; do
    cmp -s "$tmp/$m/$f" "games/Twinvales/Maps/$m/$f" || fail "games/Twinvales/Maps/$m/$f is not what its source makes"
  done
done
# The adventure's starting store (its three inn records) is what its source makes.
"$zrdev" map env maps/src/twinvales_env.txt "$tmp/env.42" > /dev/null 2> "$tmp/err" || fail "map env failed: $(cat "$tmp/err")"
cmp -s "$tmp/env.42" games/Twinvales/env.42 || fail "games/Twinvales/env.42 is not what its source makes"
printf '/Inns/0/name "HillInn\n' > "$tmp/bad.txt"
if "$zrdev" map env "$tmp/bad.txt" "$tmp/bad.42" > /dev/null 2> "$tmp/err"; then fail "an unclosed quote was taken"; fi
grep -q "line 1: an unclosed quote" "$tmp/err" || fail "the bad line is not said: $(cat "$tmp/err")"

"$zrdev" game run --settings data/adventure.xml --ticks 60 --hashes \
  --exec 10 'ChangeMap("Riverend", "RiverInn")' --exec 30 'ChangeMap("Hillford", "HillGate")' \
  --exec 40 'ChangeMap("Nowhere", "RiverInn")' > "$tmp/travel" 2> "$tmp/err" || fail "travel failed: $(cat "$tmp/err")"
[ "$(grep '^map ' "$tmp/travel" | tr '\n' ' ')" = "map Riverend map Hillford " ] || fail "changes of map: $(grep -v '^tick' "$tmp/travel")"
grep -q 'ChangeMap: No map is named Nowhere' "$tmp/err" || fail "the bad map name is not said: $(cat "$tmp/err")"
grep -q '^tick 60 ' "$tmp/travel" || fail "the game did not go on to tick 60"
[ ! -e currentadv.bfhp ] || fail "the adventure's pack was written into the data folder"

# Saved on Riverend at tick 25, loaded in a fresh process: the same ticks from there on.
"$zrdev" game run --settings data/adventure.xml --ticks 50 --hashes --exec 10 'ChangeMap("Riverend", "RiverInn")' \
  --save-at 25 "$tmp/river.sav" > "$tmp/whole" 2> "$tmp/err" || fail "saving run failed: $(cat "$tmp/err")"
"$zrdev" game run --ticks 50 --hashes --load "$tmp/river.sav" > "$tmp/loaded" 2> "$tmp/err" || fail "load failed: $(cat "$tmp/err")"
grep -q '^tick 50 ' "$tmp/loaded" || fail "the loaded game did not reach tick 50: $(tail -3 "$tmp/loaded")"
# The eight words and their combination (the objects' own checksum is no saved state).
after() { sed -n '/^tick 26 /,$p' "$1" | sed 's/ objects [0-9a-f]*$//'; }
diff <(after "$tmp/whole") <(after "$tmp/loaded") > /dev/null \
  || fail "the loaded adventure goes on otherwise: $(diff <(after "$tmp/whole") <(after "$tmp/loaded") | head -4)"
# Every map continues after a load as it would have without one, the map played and the maps kept
# in the adventure's pack alike: the party travels Hillford -> Riverend -> Hillford -> Riverend
# (each map's clock going on from where it stood), saved once on each stretch; each save loaded in
# a fresh process and given the travels still to come gives the straight run's hash lines from
# the saved tick to the end.
travels=(--exec 10 'ChangeMap("Riverend", "RiverInn")' --exec 30 'ChangeMap("Hillford", "HillGate")'
         --exec 50 'ChangeMap("Riverend", "RiverInn")')
saves=(5 20 40 55)
args=()
for t in "${saves[@]}"; do args+=(--save-at "$t" "$tmp/at$t.sav"); done
"$zrdev" game run --settings data/adventure.xml --ticks 60 --hashes "${travels[@]}" "${args[@]}" > "$tmp/straight" 2> "$tmp/err" \
  || fail "the straight run failed: $(cat "$tmp/err")"
[ "$(grep '^map ' "$tmp/straight" | tr '\n' ' ')" = "map Riverend map Hillford map Riverend " ] \
  || fail "the straight run travelled otherwise: $(grep '^map ' "$tmp/straight")"
# The lines after the first line of tick T (where the save was made), without the objects'
# checksum; a loaded game's lines begin with the tick after the saved one.
from_tick() { awk -v t="tick $2 " 'found { print } index($0, t) == 1 { found = 1 }' "$1" | sed 's/ objects [0-9a-f]*$//'; }
for t in "${saves[@]}"; do
  rest=()
  for ((i = 0; i < ${#travels[@]}; i += 3)); do
    [ "${travels[i+1]}" -gt "$t" ] && rest+=("${travels[@]:i:3}")
  done
  "$zrdev" game run --ticks 60 --hashes --load "$tmp/at$t.sav" "${rest[@]}" > "$tmp/loaded$t" 2> "$tmp/err" \
    || fail "loading the save of tick $t failed: $(cat "$tmp/err")"
  from_tick "$tmp/straight" "$t" > "$tmp/want$t"
  sed 's/ objects [0-9a-f]*$//' "$tmp/loaded$t" > "$tmp/got$t"
  [ -s "$tmp/want$t" ] || fail "the straight run has no tick $t"
  diff "$tmp/want$t" "$tmp/got$t" > "$tmp/diff$t" \
    || fail "the adventure saved at tick $t goes on otherwise after its load: $(head -6 "$tmp/diff$t")"
done
echo "adventure.sh: ok"
