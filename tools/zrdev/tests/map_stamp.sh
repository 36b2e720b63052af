#!/usr/bin/env bash
# zrdev map layers runs a generator script over an empty map, one line per step and each layer as a
# grey picture; zrdev map stamp stamps a settlement template into a map folder, which map info then
# lists. The settlement templates' terrain grid is what its map source makes.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "map_stamp.sh: $*" >&2; exit 1; }

# The shipped terrain grid of the templates is the one its source makes.
"$zrdev" map make --root "$repo/content" "$repo/content/maps/src/random_map_source.txt" "$tmp/source" > /dev/null 2> "$tmp/err" \
  || fail "source map failed: $(cat "$tmp/err")"
cmp -s "$tmp/source/terrain.terrain.grid" "$repo/content/data/random_map.terrain.grid" \
  || fail "content/data/random_map.terrain.grid differs from its source (run map make, copy terrain.terrain.grid)"

# The demo script: every step has a line, every layer left a picture; the same seed, the same pictures.
for run in 1 2; do
  "$zrdev" map layers --root "$repo/content" "$repo/content/data/randommap/placeobjects.xml" --size 8192 --seed 7 \
    "$tmp/layers$run" > "$tmp/out$run" 2> "$tmp/err" || fail "layers failed: $(cat "$tmp/out$run" "$tmp/err")"
done
for step in new-perlin cut-perlin add-perlin blur-perlin levelize-perlin water-level apply-mountains \
            del-perlin ifdef TreeGroup TreeSubGrp PlaceTrees PlaceGameObjects GameObj PlaceDecors; do
  grep -q "^step $step " "$tmp/out1" || fail "no $step step: $(cat "$tmp/out1")"
done
grep -q '^step PlaceTrees *ok ' "$tmp/out1" || fail "tree placement failed: $(cat "$tmp/out1")"
for layer in relief land forest; do
  [ "$(head -c 2 "$tmp/layers1/$layer.bmp")" = BM ] || fail "no picture of $layer"
done
[ "$(stat -c %s "$tmp/layers1/land.bmp")" = $((54 + 256 * 256 * 3)) ] || fail "land is not 256 x 256"
# Trees grow on 64-unit cells.
[ "$(stat -c %s "$tmp/layers1/forest.bmp")" = $((54 + 128 * 128 * 3)) ] || fail "forest is not 128 x 128"
[ ! -e "$tmp/layers1/rough.bmp" ] || fail "a deleted layer was written"
diff -r "$tmp/layers1" "$tmp/layers2" > /dev/null || fail "two runs with one seed drew different layers"
grep -q '^3 layers, water level 0.12' "$tmp/out1" || fail "unexpected summary: $(tail -1 "$tmp/out1")"

# --define adds a symbol; a step that fails leaves the script running; bad XML ends it.
cat > "$tmp/s.xml" <<'XML'
<s><ifdef id="extra"><new-perlin id="x" first-major-oct="2" oct-count="2" seed="3"/></ifdef>
<invert-perlin id="gone"/><new-perlin id="y" cell-bits="0" seed="3"/><new-perlin id="z" seed="3"/></s>
XML
"$zrdev" map layers "$tmp/s.xml" --size 8192 --seed 1 --define extra --root "$repo/content" "$tmp/d" > "$tmp/out" 2> "$tmp/err" \
  || fail "defined run failed: $(cat "$tmp/out" "$tmp/err")"
grep -q '^step invert-perlin *"Unknown error"' "$tmp/out" || fail "no failed step: $(cat "$tmp/out")"
grep -q '^step new-perlin *BADPARAMS' "$tmp/out" || fail "no refused layer: $(cat "$tmp/out")"
[ -e "$tmp/d/x.bmp" ] && [ -e "$tmp/d/z.bmp" ] && [ ! -e "$tmp/d/y.bmp" ] || fail "layers: $(ls "$tmp/d")"
"$zrdev" map layers "$tmp/s.xml" --size 8192 --seed 1 --root "$repo/content" "$tmp/e" > "$tmp/out" 2> "$tmp/err" || fail "run failed"
[ ! -e "$tmp/e/x.bmp" ] || fail "ifdef without the symbol ran"
echo '<s><new-perlin id="a">' > "$tmp/bad.xml"
if "$zrdev" map layers "$tmp/bad.xml" --size 8192 --seed 1 --root "$repo/content" "$tmp/f" > /dev/null 2> "$tmp/err"; then
  fail "broken XML accepted"
fi
if "$zrdev" map layers "$tmp/s.xml" --size 1000 --seed 1 "$tmp/f" 2> "$tmp/err"; then fail "size 1000 accepted"; fi

# A town stamped into two copies of the demo map: map info lists it, and the folders are identical.
for c in a b; do
  cp -r "$repo/content/games/Fordvale/Maps/Fordvale" "$tmp/$c"
  "$zrdev" map stamp --root "$repo/content" --template "Gaul Town 1" --at 1100,1200 --player 3 "$tmp/$c" > "$tmp/out" 2> "$tmp/err" \
    || fail "stamp failed: $(cat "$tmp/out" "$tmp/err")"
done
grep -q '^stamped "Gaul Town 1" for player 3: settlement 3, 7 object(s)' "$tmp/out" || fail "unexpected: $(cat "$tmp/out")"
diff -r "$tmp/a" "$tmp/b" > /dev/null || fail "two stamps made different folders"
[ -z "$(ls "$tmp" | grep 'stamp-' || true)" ] || fail "a temporary folder was left: $(ls "$tmp")"
"$zrdev" map info --root "$repo/content" "$tmp/a" > "$tmp/info" 2> "$tmp/err" || fail "info failed: $(cat "$tmp/err")"
grep -qx 'settlement 3 player 3 GTownhall "" buildings 7' "$tmp/info" || fail "no stamped settlement: $(cat "$tmp/info")"
grep -qx 'objects 34 (units 13, buildings 21)' "$tmp/info" || fail "objects: $(cat "$tmp/info")"

# An unknown template changes nothing.
cp -r "$repo/content/games/Fordvale/Maps/Fordvale" "$tmp/c"
if "$zrdev" map stamp --root "$repo/content" --template "Atlantis" --at 1100,1200 --player 3 "$tmp/c" > /dev/null 2> "$tmp/err"; then
  fail "unknown template stamped"
fi
grep -q "NOTFOUND" "$tmp/err" || fail "no NOTFOUND: $(cat "$tmp/err")"
diff -r "$tmp/c" "$repo/content/games/Fordvale/Maps/Fordvale" > /dev/null || fail "a failed stamp changed the folder"
if "$zrdev" map stamp --template "Gaul Town 1" --at 1,2 --player 17 "$tmp/c" 2> /dev/null; then fail "player 17 accepted"; fi
echo "map_stamp.sh: ok"
