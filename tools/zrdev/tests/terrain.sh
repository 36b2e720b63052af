#!/usr/bin/env bash
# zrdev art make writes the terrain textures (three seasons, one vector-quantised) and the 56
# transition masks exactly as committed; zrdev terrain render draws the demo map's terrain: the
# seasons differ, the rectangle sets the size, and a texture that cannot be loaded stops the
# terrain layers. Usage mistakes exit 2, a missing map folder 1.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
map="games/Fordvale/Maps/Fordvale"

"$zrdev" art make --root "$repo/content" --check > "$tmp/check.txt" || fail "committed files differ: $(cat "$tmp/check.txt")"
grep -q "104 terrain files checked, 0 differ" "$tmp/check.txt" || fail "terrain check count: $(grep terrain "$tmp/check.txt")"
[ -f "$repo/content/assets/terrain/transitions/a0001.bmp" ] && [ -f "$repo/content/assets/terrain/transitions/d1110.bmp" ] ||
  fail "masks missing"
[ "$(head -c 4 "$repo/content/assets/terrain/rock.winter.vq")" = "mbqv" ] || fail "rock is not a .vq picture"

# A fresh folder gets the same bytes.
mkdir -p "$tmp/c"
cp -r "$repo/content/art" "$tmp/c/art"
"$zrdev" art make --root "$tmp/c" > /dev/null
cmp "$tmp/c/assets/terrain/shallow_water.autumn.bmp" "$repo/content/assets/terrain/shallow_water.autumn.bmp" ||
  fail "a fresh texture differs"
cmp "$tmp/c/assets/terrain/transitions/c0110.bmp" "$repo/content/assets/terrain/transitions/c0110.bmp" || fail "a fresh mask differs"

"$zrdev" terrain render --root "$repo/content" "$map" --rect 0,0,1023,767 "$tmp/spring.bmp" > "$tmp/out.txt" ||
  fail "render failed"
grep -q "terrain 0,0,1023,767 of a 2048 x 2048 map, spring, 16 types, 1024 x 768" "$tmp/out.txt" ||
  fail "unexpected report: $(cat "$tmp/out.txt")"
[ "$(head -c 2 "$tmp/spring.bmp")" = "BM" ] || fail "no BMP"
"$zrdev" terrain render --root "$repo/content" "$map" --rect 0,0,1023,767 --season winter "$tmp/winter.bmp" > /dev/null
cmp -s "$tmp/spring.bmp" "$tmp/winter.bmp" && fail "the seasons look the same"
"$zrdev" terrain render --root "$repo/content" "$repo/content/$map" --rect 402,100,721,299 "$tmp/small.bmp" |
  grep "320 x 200" > /dev/null || fail "--rect ignored (or the left edge not kept on a multiple of 4)"

# A texture that cannot be loaded stops the layers.
mkdir -p "$tmp/broken"
cp -r "$repo/content/." "$tmp/broken/"
rm "$tmp/broken/assets/terrain/sand.spring.bmp"
set +e
"$zrdev" terrain render --root "$tmp/broken" "$map" --rect 0,0,99,99 "$tmp/x.bmp" 2> "$tmp/err.txt"
[ $? -eq 1 ] || fail "a missing texture should exit 1"
grep -q "Error loading terrain layers" "$tmp/err.txt" || fail "no terrain layer error: $(cat "$tmp/err.txt")"
"$zrdev" terrain render --root "$repo/content" "$map" "$tmp/y.bmp" 2> /dev/null; [ $? -eq 2 ] || fail "missing --rect should exit 2"
"$zrdev" terrain render --root "$repo/content" "$map" --rect 0,0,5000,10 "$tmp/y.bmp" 2> /dev/null
[ $? -eq 2 ] || fail "an oversized rectangle should exit 2"
"$zrdev" terrain render --root "$repo/content" "$map" --rect 0,0,9,9 --season summer "$tmp/y.bmp" 2> /dev/null
[ $? -eq 2 ] || fail "an unknown season should exit 2"
"$zrdev" terrain render --root "$repo/content" "$tmp/nowhere" --rect 0,0,9,9 "$tmp/y.bmp" 2> /dev/null
[ $? -eq 1 ] || fail "a missing map folder should exit 1"
exit 0
