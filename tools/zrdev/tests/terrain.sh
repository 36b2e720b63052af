#!/usr/bin/env bash
# zrdev terrain render draws the demo map's terrain: the seasons differ, the rectangle sets the
# size, and a texture that cannot be loaded stops the terrain layers. Usage mistakes exit 2, a
# missing map folder 1. That art make writes the terrain textures and the transition masks
# exactly as committed is checked by art.sh, in the same remake of the whole content.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }
map="games/Fordvale/Maps/Fordvale"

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
