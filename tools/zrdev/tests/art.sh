#!/usr/bin/env bash
# zrdev art make remakes the images of content/ from their descriptions in content/art: the
# committed files are exactly what it writes (--check), a changed description is reported and
# rewritten, a bad one is refused with its line. zrdev image sheet draws an image in each form it
# can be read from, and zr -memorymap writes the container that the container form reads.
set -euo pipefail
zrdev="$1"
repo="$2"
zr="$(dirname "$zrdev")/zr"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

"$zrdev" art make --root "$repo/content" --check > "$tmp/check.txt" || fail "committed images differ: $(cat "$tmp/check.txt")"
grep -q "143 images checked, 0 differ" "$tmp/check.txt" || fail "check count: $(cat "$tmp/check.txt")"
# The terrain: three seasons of textures (one vector-quantised) and the 56 transition masks.
grep -q "104 terrain files checked, 0 differ" "$tmp/check.txt" || fail "terrain check count: $(grep terrain "$tmp/check.txt")"
# The zoom map's terrain art and building outlines (drawn by zrdev map picture, map_picture.sh).
grep -Eq "^[1-9][0-9]* zoom-map pictures checked, 0 differ" "$tmp/check.txt" || fail "zoom-map check: $(grep zoom-map "$tmp/check.txt")"
[ -f "$repo/content/assets/terrain/transitions/a0001.bmp" ] && [ -f "$repo/content/assets/terrain/transitions/d1110.bmp" ] ||
  fail "masks missing"
[ "$(head -c 4 "$repo/content/assets/terrain/rock.winter.vq")" = "mbqv" ] || fail "rock is not a .vq picture"

# A fresh folder gets the same bytes; then a changed description differs and is rewritten.
mkdir -p "$tmp/c"
cp -r "$repo/content/art" "$tmp/c/art"
"$zrdev" art make --root "$tmp/c" > /dev/null
for f in tree.rle tree_shadow.rle bush.rle rock.rle grass.rle cloud.rle; do
  cmp "$tmp/c/assets/decors/$f" "$repo/content/assets/decors/$f" || fail "$f differs from the committed file"
done
cmp "$tmp/c/assets/terrain/shallow_water.autumn.bmp" "$repo/content/assets/terrain/shallow_water.autumn.bmp" ||
  fail "a fresh texture differs"
cmp "$tmp/c/assets/terrain/transitions/c0110.bmp" "$repo/content/assets/terrain/transitions/c0110.bmp" || fail "a fresh mask differs"
# The changed description on a root with the decors' descriptions alone (and what the fresh
# make wrote): every run there draws a few images, not the whole content.
mkdir -p "$tmp/r/art"
cp -r "$tmp/c/art/decors" "$tmp/r/art/"
cp -r "$tmp/c/assets" "$tmp/c/gameres" "$tmp/r/"
echo "rect 1 1 3 3  10 20 30" >> "$tmp/r/art/decors/rock.art"
set +e
"$zrdev" art make --root "$tmp/r" --check > "$tmp/out.txt"
[ $? = 1 ] || fail "check of a changed description must fail"
set -e
grep -q "differs: assets/decors/rock.rle" "$tmp/out.txt" || fail "the changed image is not named: $(cat "$tmp/out.txt")"
grep -q "11 images checked, 1 differ" "$tmp/out.txt" || fail "more than the changed image differs: $(cat "$tmp/out.txt")"
"$zrdev" art make --root "$tmp/r" > "$tmp/out.txt"
grep -q "wrote: assets/decors/rock.rle" "$tmp/out.txt" || fail "not rewritten: $(cat "$tmp/out.txt")"
"$zrdev" art make --root "$tmp/r" --check > /dev/null || fail "still differs after make"

set +e
echo "wobble 1 2 3" >> "$tmp/r/art/decors/rock.art"
"$zrdev" art make --root "$tmp/r" > /dev/null 2> "$tmp/err.txt"
[ $? = 1 ] || fail "a bad description must fail"
grep -q "art/decors/rock.art: line 11: unknown statement" "$tmp/err.txt" || fail "bad line not named: $(cat "$tmp/err.txt")"
"$zrdev" art 2> /dev/null
[ $? = 2 ] || fail "usage exit code"
"$zrdev" art make --root "$tmp/none" 2> /dev/null
[ $? = 1 ] || fail "a missing folder must fail"
set -e

# The sheet of every shipped image, from its image file.
for f in tree tree_snow bush rock grass tree_shadow cloud; do
  "$zrdev" image sheet --root "$repo/content" "assets/decors/$f.rle" "$tmp/$f.bmp" > "$tmp/sheet.txt"
  grep -q "read from the image file" "$tmp/sheet.txt" || fail "$f: $(cat "$tmp/sheet.txt")"
  [ "$(head -c 2 "$tmp/$f.bmp")" = "BM" ] || fail "$f: no BMP written"
done
grep -q "1 x 1 frames, mode 5" "$tmp/sheet.txt" || fail "cloud mode: $(cat "$tmp/sheet.txt")"
"$zrdev" image sheet --root "$repo/content" assets/decors/tree "$tmp/t.bmp" | grep "1 x 4 frames, mode 1" > /dev/null \
  || fail "tree without extension"

# Player colours: the banner is a mode-2 image; each player draws it in its own shades, one row
# per colour of the table with --players, and shader operations change it further.
banner=assets/banners/banner.rle
"$zrdev" image sheet --root "$repo/content" "$banner" "$tmp/own.bmp" | grep "1 x 4 frames, mode 2" > /dev/null \
  || fail "the banner is not a player-colour image"
for n in 1 2; do
  "$zrdev" image sheet --root "$repo/content" --player $n "$banner" "$tmp/p$n.bmp" > /dev/null || fail "--player $n"
done
! cmp -s "$tmp/p1.bmp" "$tmp/p2.bmp" || fail "players 1 and 2 draw the banner alike"
! cmp -s "$tmp/own.bmp" "$tmp/p1.bmp" || fail "player 1 draws the banner as without a player"
"$zrdev" image sheet --root "$repo/content" --players "$banner" "$tmp/all.bmp" > "$tmp/out.txt"
grep -q "; 164 x 832 pixels" "$tmp/out.txt" || fail "--players: four frames across, 13 rows: $(cat "$tmp/out.txt")"
"$zrdev" image sheet --root "$repo/content" --player 2 --shader 1:8 "$banner" "$tmp/lit.bmp" > /dev/null
! cmp -s "$tmp/p2.bmp" "$tmp/lit.bmp" || fail "--shader 1:8 changes nothing"
"$zrdev" image sheet --root "$repo/content" --player 2 --shader 9:3 "$banner" "$tmp/same.bmp" > /dev/null
cmp -s "$tmp/p2.bmp" "$tmp/same.bmp" || fail "an unknown operation changed the picture"
set +e
for args in "--player 0" "--player 17" "--player 1 --players" "--shader 1" "--shader 1:2," \
            "--player 1 --shader 1:1,1:2,1:3,1:4"; do
  "$zrdev" image sheet --root "$repo/content" $args "$banner" "$tmp/x.bmp" 2> /dev/null
  [ $? = 2 ] || fail "usage not refused: $args"
done
mkdir -p "$tmp/e/assets"
cp -r "$repo/content/assets/banners" "$tmp/e/assets/"
"$zrdev" image sheet --root "$tmp/e" --player 1 "$banner" "$tmp/x.bmp" 2> "$tmp/err.txt"
[ $? = 1 ] || fail "--player without the constants file must fail"
grep -q "data/zrConst.ini" "$tmp/err.txt" || fail "the missing constants file is not named: $(cat "$tmp/err.txt")"
set -e

# zr -memorymap writes rle.mmp and the companions; the container form draws the same sheet.
mkdir -p "$tmp/d"
cp -r "$repo/content/assets" "$tmp/d/assets"
"$zr" -memorymap "$tmp/d" | grep "memorymap: rle.mmp, [1-9][0-9]* bytes" > /dev/null || fail "zr -memorymap"
[ -f "$tmp/d/assets/decors/tree.rle.mmp" ] || fail "no companion file"
"$zrdev" image sheet --root "$tmp/d" assets/decors/tree "$tmp/mapped.bmp" | grep "read from the container" > /dev/null \
  || fail "not read in container form"
cmp "$tmp/mapped.bmp" "$tmp/tree.bmp" || fail "the container form draws differently"

# A BMP picture cut with a grid and a mode; errors name the file.
"$zrdev" image sheet --grid 2x1 --mode 0 "$tmp/tree.bmp" "$tmp/bmp.bmp" | grep "2 x 1 frames, mode 0, read from the BMP picture" > /dev/null \
  || fail "BMP picture"
set +e
"$zrdev" image sheet --root "$repo/content" assets/decors/none "$tmp/x.bmp" 2> "$tmp/err.txt"
[ $? = 1 ] || fail "a missing image must fail"
grep -q "assets/decors/none" "$tmp/err.txt" || fail "missing image not named"
"$zrdev" image sheet onlyone 2> /dev/null
[ $? = 2 ] || fail "usage exit code"
exit 0
