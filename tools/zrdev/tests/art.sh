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
grep -q "11 images checked, 0 differ" "$tmp/check.txt" || fail "check count: $(cat "$tmp/check.txt")"

# A fresh folder gets the same bytes; then a changed description differs and is rewritten.
mkdir -p "$tmp/c"
cp -r "$repo/content/art" "$tmp/c/art"
"$zrdev" art make --root "$tmp/c" > /dev/null
for f in tree.rle tree_shadow.rle bush.rle rock.rle grass.rle cloud.rle; do
  cmp "$tmp/c/assets/decors/$f" "$repo/content/assets/decors/$f" || fail "$f differs from the committed file"
done
echo "rect 1 1 3 3  10 20 30" >> "$tmp/c/art/decors/rock.art"
set +e
"$zrdev" art make --root "$tmp/c" --check > "$tmp/out.txt"
[ $? = 1 ] || fail "check of a changed description must fail"
set -e
grep -q "differs: assets/decors/rock.rle" "$tmp/out.txt" || fail "the changed image is not named: $(cat "$tmp/out.txt")"
"$zrdev" art make --root "$tmp/c" > "$tmp/out.txt"
grep -q "wrote: assets/decors/rock.rle" "$tmp/out.txt" || fail "not rewritten: $(cat "$tmp/out.txt")"
"$zrdev" art make --root "$tmp/c" --check > /dev/null || fail "still differs after make"

set +e
echo "wobble 1 2 3" >> "$tmp/c/art/decors/rock.art"
"$zrdev" art make --root "$tmp/c" > /dev/null 2> "$tmp/err.txt"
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
"$zrdev" image sheet --root "$repo/content" assets/decors/tree "$tmp/t.bmp" | grep -q "1 x 4 frames, mode 1" \
  || fail "tree without extension"

# zr -memorymap writes rle.mmp and the companions; the container form draws the same sheet.
mkdir -p "$tmp/d"
cp -r "$repo/content/assets" "$tmp/d/assets"
"$zr" -memorymap "$tmp/d" | grep -q "memorymap: rle.mmp, [1-9][0-9]* bytes" || fail "zr -memorymap"
[ -f "$tmp/d/assets/decors/tree.rle.mmp" ] || fail "no companion file"
"$zrdev" image sheet --root "$tmp/d" assets/decors/tree "$tmp/mapped.bmp" | grep -q "read from the container" \
  || fail "not read in container form"
cmp "$tmp/mapped.bmp" "$tmp/tree.bmp" || fail "the container form draws differently"

# A BMP picture cut with a grid and a mode; errors name the file.
"$zrdev" image sheet --grid 2x1 --mode 0 "$tmp/tree.bmp" "$tmp/bmp.bmp" | grep -q "2 x 1 frames, mode 0, read from the BMP picture" \
  || fail "BMP picture"
set +e
"$zrdev" image sheet --root "$repo/content" assets/decors/none "$tmp/x.bmp" 2> "$tmp/err.txt"
[ $? = 1 ] || fail "a missing image must fail"
grep -q "assets/decors/none" "$tmp/err.txt" || fail "missing image not named"
"$zrdev" image sheet onlyone 2> /dev/null
[ $? = 2 ] || fail "usage exit code"
exit 0
