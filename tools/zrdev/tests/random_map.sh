#!/usr/bin/env bash
# zrdev map noise writes one fractal noise grid as a grey picture with its draws and hash (the same
# hash on every machine); zrdev map random generates a map folder as a game does (the same bytes
# for the same seed), which then plays, and leaves no folder at all when a record is refused or its
# template is missing.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "random_map.sh: $*" >&2; exit 1; }

"$zrdev" map noise --size 64 --seed 4711 --octaves 3,4,0.75 "$tmp/noise.bmp" > "$tmp/out" 2> "$tmp/err" \
  || fail "noise failed: $(cat "$tmp/out" "$tmp/err")"
grep -q ": 5460 draws, hash 4a7448ab," "$tmp/out" || fail "unexpected noise line: $(cat "$tmp/out")"
[ "$(head -c 2 "$tmp/noise.bmp")" = BM ] || fail "no BMP written"
[ "$(stat -c %s "$tmp/noise.bmp")" = $((54 + 64 * 64 * 3)) ] || fail "the picture is not 64 x 64 grey"

for bad in "--size 100 --seed 1 --octaves 1,3,0.5" "--size 64 --seed 1 --octaves 11,3,0.5"; do
  # shellcheck disable=SC2086
  if "$zrdev" map noise $bad "$tmp/bad.bmp" 2> "$tmp/err"; then fail "accepted: $bad"; fi
  grep -q "(BADPARAMS)" "$tmp/err" || fail "no BADPARAMS for $bad: $(cat "$tmp/err")"
done
[ ! -e "$tmp/bad.bmp" ] || fail "a refused grid wrote a picture"

# A whole map: the same seed gives the same bytes (a golden hash that holds on every compiler),
# another seed another map; map info lists each player's town and village.
gen() { "$zrdev" map random --root "$repo/content" --template data/RandomMap/Continent.rm.xml --size 16384 \
          --players 2 --seed "$1" "$2"; }
gen 7 "$tmp/a" > "$tmp/out" 2> "$tmp/err" || fail "generation failed: $(cat "$tmp/out" "$tmp/err")"
for stage in template relief "race points" settlements influence script heights mountains terrain shipyards; do
  grep -q "^stage $stage " "$tmp/out" || fail "no time for $stage: $(cat "$tmp/out")"
done
golden=198235c9
grep -q "^map 16384 x 16384 written to $tmp/a, hash $golden\$" "$tmp/out" || fail "unexpected map: $(tail -1 "$tmp/out")"
gen 7 "$tmp/b" > /dev/null 2>&1 || fail "second generation failed"
diff -r "$tmp/a" "$tmp/b" > /dev/null || fail "seed 7 made two different maps"
gen 8 "$tmp/c" > "$tmp/out" 2>&1 || fail "seed 8 failed: $(cat "$tmp/out")"
grep -q "hash $golden\$" "$tmp/out" && fail "seed 8 made the map of seed 7"
"$zrdev" map info --root "$repo/content" "$tmp/a" > "$tmp/info" 2>&1 || fail "map info failed: $(cat "$tmp/info")"
for want in "settlement 0 player 1 GVillage" "settlement 1 player 1 GTownhall" "settlement 2 player 2 RVillage" \
            "settlement 3 player 2 RTownhall" "class Teleport 4" "class Wolf 13"; do
  grep -q "^$want" "$tmp/info" || fail "map info lacks \"$want\": $(cat "$tmp/info")"
done
grep -Eq "^class [GR]Shipyard [1-9]" "$tmp/info" || fail "no shipyard: $(cat "$tmp/info")"
rm -rf "$tmp/b" "$tmp/c"

# The map plays: put into a copy of the demo game in place of its map, 200 ticks give the same
# hashes twice.
mkdir "$tmp/game"
cp -r "$repo/content/." "$tmp/game/"
mapdir="$tmp/game/games/Fordvale/Maps/Fordvale"
rm -f "$mapdir"/terrain.* "$mapdir/map.obj.xml"
cp "$tmp/a"/terrain.* "$tmp/a/map.obj.xml" "$mapdir/"
sed -i 's/x="2048"/x="16384"/; s/y="2048"/y="16384"/' "$mapdir/map.xml"
for run in 1 2; do
  "$zrdev" game run --data "$tmp/game" --ticks 200 --hashes > "$tmp/run$run" 2> "$tmp/err" \
    || fail "the random map did not play: $(tail -3 "$tmp/err")"
done
[ "$(wc -l < "$tmp/run1")" -ge 200 ] || fail "fewer than 200 ticks: $(tail -1 "$tmp/run1")"
cmp -s "$tmp/run1" "$tmp/run2" || fail "two runs of the random map differ"

# Game start on a random map (--random-map): the same game twice alike, and two lockstep peers on
# 127.0.0.1 and 127.0.0.2 with equal hashes at every tick.
rm -rf "$tmp/game"
mkdir "$tmp/game"
cp -r "$repo/content/." "$tmp/game/"
for run in 1 2; do
  "$zrdev" game run --data "$tmp/game" --ticks 100 --hashes --random-map data/RandomMap/Continent.rm.xml,8192 \
    > "$tmp/start$run" 2> "$tmp/err" || fail "a game on a random map did not start: $(tail -3 "$tmp/err")"
done
cmp -s "$tmp/start1" "$tmp/start2" || fail "two starts on one random map differ"
echo "both sides' key" > "$tmp/key"
port=$((41000 + RANDOM % 20000))
pids=()
for slot in 0 1; do
  "$zrdev" game run --data "$tmp/game" --peer 127.0.0.1,127.0.0.2 --key-file "$tmp/key" --port "$port" --slot "$slot" \
    --ticks 60 --random-map data/RandomMap/Continent.rm.xml,8192 > "$tmp/peer$slot" 2> "$tmp/peer$slot.err" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a peer failed: $(cat "$tmp"/peer*.err)"; done
[ "$(grep -c '^tick' "$tmp/peer0")" -ge 60 ] || fail "the peers did not play: $(tail -2 "$tmp/peer0")"
cmp -s <(grep '^tick' "$tmp/peer0" | head -60) <(grep '^tick' "$tmp/peer1" | head -60) || fail "the peers' hashes differ"
if "$zrdev" game run --data "$tmp/game" --ticks 5 --random-map data/RandomMap/Continent.rm.xml,10000 > /dev/null 2> "$tmp/err"; then
  fail "a random map of size 10000 started"
fi
# A generator script, a template or settlement templates with a number beyond what the map holds
# refuse the map with one line that names the file and the reason, in the generator and at a
# game's start.
script="$tmp/game/data/randommap/placeobjects.xml"
cp "$script" "$tmp/script.xml"
refused() {  # refused WORDS: both commands fail with exit 1 and one line holding WORDS
  local rc=0
  "$zrdev" map random --root "$tmp/game" --template data/RandomMap/Continent.rm.xml --seed 5 --size 8192 "$tmp/map" \
    > /dev/null 2> "$tmp/err" || rc=$?
  [ "$rc" = 1 ] && [ "$(wc -l < "$tmp/err")" = 1 ] && grep -qF "$1" "$tmp/err" ||
    fail "map random: exit $rc, not one line with '$1': $(cat "$tmp/err")"
  [ ! -e "$tmp/map" ] || fail "a refused map left its folder"
  rc=0
  "$zrdev" game run --data "$tmp/game" --ticks 5 --random-map data/RandomMap/Continent.rm.xml,8192 > /dev/null \
    2> "$tmp/err" || rc=$?
  [ "$rc" = 1 ] && [ "$(wc -l < "$tmp/err")" = 1 ] && grep -qF "$1" "$tmp/err" ||
    fail "game run: exit $rc, not one line with '$1': $(cat "$tmp/err")"
}
for matsize in 100000 2147483647; do
  sed "s/MatSize=\"2\"/MatSize=\"$matsize\"/" "$tmp/script.xml" > "$script"
  refused "data/randommap/placeobjects.xml: <blur-perlin> MatSize=\"$matsize\" is not in -2147483648..256 (OUTOFRANGE)"
done
sed 's/name="Trees" weight="100"/name="Trees" weight="2147483647"/' "$tmp/script.xml" > "$script"
refused 'data/randommap/placeobjects.xml: <TreeGroup> weight="2147483647" is not in 0..1000000 (OUTOFRANGE)'
sed 's/name="Leafy" weight="70"/name="Leafy" weight="-70"/' "$tmp/script.xml" > "$script"
refused 'data/randommap/placeobjects.xml: <TreeSubGrp> weight="-70" is not in 0..1000000 (OUTOFRANGE)'
cp "$tmp/script.xml" "$script"
cp "$tmp/game/data/RandomMap/Continent.rm.xml" "$tmp/template.xml"
sed 's/amp="[^"]*"/amp="inf"/' "$tmp/template.xml" > "$tmp/game/data/RandomMap/Continent.rm.xml"
refused 'data/RandomMap/Continent.rm.xml: <distortion> amp="inf" is not a finite number (OUTOFRANGE)'
cp "$tmp/template.xml" "$tmp/game/data/RandomMap/Continent.rm.xml"
sed '0,/x="[0-9]*"/s//x="2147483647"/' "$repo/content/data/random_map.obj.xml" > "$tmp/game/data/random_map.obj.xml"
refused 'data/random_map.obj.xml: <scriptobj> x="2147483647" is not in -32768..32768 (OUTOFRANGE)'
rm -rf "$tmp/game"

# A template that is not there ends the generation at its first step.
if "$zrdev" map random --root "$repo/content" --template data/RandomMap/hills.rm.xml --seed 5 --size 8192 \
     "$tmp/map" > "$tmp/out" 2> "$tmp/err"; then
  fail "a missing template was accepted"
fi
grep -q '^stage template ' "$tmp/out" || fail "no time line: $(cat "$tmp/out")"
grep -q '^stage race points ' "$tmp/out" && fail "went on without a template"
[ ! -e "$tmp/map" ] || fail "a failed generation left its folder"

# A record the generator refuses never reaches it.
if "$zrdev" map random --root "$repo/content" --template x.rm.xml --seed 5 --size 10000 "$tmp/map" > "$tmp/out" 2> "$tmp/err"; then
  fail "size 10000 accepted"
fi
grep -q "(BADPARAMS)" "$tmp/err" || fail "no BADPARAMS for size 10000: $(cat "$tmp/err")"
[ ! -e "$tmp/map" ] || fail "a refused record left a folder"
echo "random_map.sh: ok"
