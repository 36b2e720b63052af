#!/usr/bin/env bash
# The second demo game's map (Marchlands, 8192 x 8192) is what its source makes; zrdev map picture
# draws a map folder's minimap (256 or 512), its zoom image from the minimap terrain art and the
# building icons, or the picture drawn through a map view block by block, each the size its map
# width gives, also for generated maps of every side. Usage mistakes exit 2, a missing map folder
# 1. (That the committed zoom-map art and outlines are what zrdev art make writes is checked in
# art.sh, by the same run that checks the rest of the content's art.)
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "map_picture.sh: $*" >&2; exit 1; }
big="games/Marchlands/Maps/Marchlands"
small="games/Fordvale/Maps/Fordvale"

# The kept folder is what its source makes, file for file.
"$zrdev" map make --root "$repo/content" "$repo/content/maps/src/marchlands.txt" "$tmp/out" > "$tmp/log" 2> "$tmp/err" \
  || fail "make failed: $(cat "$tmp/log" "$tmp/err")"
for f in map.xml map.obj.xml terrain.terrain.grid terrain.height.grid terrain.light.grid terrain.trans.grid \
         terrain.decor.grid terrain.pass.grid; do
  cmp -s "$tmp/out/$f" "$repo/content/$big/$f" || fail "$f differs from content/$big (run map make)"
done
"$zrdev" map info --root "$repo/content" "$tmp/out" > "$tmp/info" || fail "info failed"
grep -qxF 'size 8192 x 8192' "$tmp/info" || fail "size: $(head -1 "$tmp/info")"
grep -qxF 'settlement 1 player 2 RTownhall "Redcliff" buildings 7' "$tmp/info" || fail "settlements: $(cat "$tmp/info")"

# The zoom-map art and outlines that the pictures draw with.
for f in assets/minimap/zoom16/terrain/grass.spring.bmp assets/minimap/zoom4/terrain/deep_water.winter.bmp \
         assets/minimap/zoom16/terrain/transitions/c0001.bmp assets/minimap/zoom4/terrain/transitions/d1110.bmp \
         assets/outlines/zoom8/color_assets-entities-hall_green.bmp assets/outlines/zoom8/black_assets-entities-hall_green.bmp; do
  [ -f "$repo/content/$f" ] || fail "$f is missing"
done

# Pictures: the minimap at both sizes, the zoom image (8192 / 16 wide; 2048 / 4), the view picture
# (8192 / 8; 2048 / 2).
pic() { "$zrdev" map picture --root "$repo/content" "$@"; }
pic "$big" "$tmp/m512.bmp" --minimap 512 > "$tmp/out.txt" || fail "minimap failed"
grep -q "minimap of a 8192 x 8192 map, spring, 512 x 512" "$tmp/out.txt" || fail "minimap: $(cat "$tmp/out.txt")"
pic "$small" "$tmp/m256.bmp" > "$tmp/out.txt" || fail "default minimap failed"
grep -q "minimap of a 2048 x 2048 map, spring, 256 x 256" "$tmp/out.txt" || fail "minimap 256: $(cat "$tmp/out.txt")"
pic "$big" "$tmp/zoom.bmp" --zoom-image --season winter > "$tmp/out.txt" || fail "zoom image failed"
grep -q "zoom image of a 8192 x 8192 map, winter, 512 x 362" "$tmp/out.txt" || fail "zoom image: $(cat "$tmp/out.txt")"
pic "$small" "$tmp/zoom2.bmp" --zoom-image > "$tmp/out.txt" || fail "small zoom image failed"
grep -q "zoom image of a 2048 x 2048 map, spring, 512 x 362" "$tmp/out.txt" || fail "small zoom image: $(cat "$tmp/out.txt")"
pic "$small" "$tmp/view.bmp" --view > "$tmp/out.txt" || fail "view picture failed"
grep -q "view picture of a 2048 x 2048 map, spring, 1024 x 724" "$tmp/out.txt" || fail "view picture: $(cat "$tmp/out.txt")"
cmp -s "$tmp/zoom.bmp" "$tmp/zoom2.bmp" && fail "two maps gave the same zoom image"

# A generated map of every side draws its terrain in the zoom image (a side without minimap art
# for its zoom left the whole picture black but for the icons).
lit() { # the share of pixels of a 16-bit BMP that are not black, in percent
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
off = struct.unpack_from('<I', d, 10)[0]; w, h = struct.unpack_from('<ii', d, 18); h = abs(h)
stride = (w * 2 + 3) // 4 * 4
lit = sum(1 for y in range(h) for x in range(w) if d[off + y * stride + 2 * x] | d[off + y * stride + 2 * x + 1])
print(lit * 100 // (w * h))
PY
}
for side in 8192 16384 32768; do
  "$zrdev" map random --root "$repo/content" --template data/RandomMap/Isles.rm.xml --seed 3 --size "$side" \
    "$tmp/rm$side" > "$tmp/log" 2>&1 || fail "random map $side failed: $(tail -3 "$tmp/log")"
  pic "$tmp/rm$side" "$tmp/rm$side.bmp" --zoom-image > "$tmp/out.txt" || fail "random map $side zoom image failed"
  share="$(lit "$tmp/rm$side.bmp")"
  [ "$share" -ge 95 ] || fail "the zoom image of a $side random map is $((100 - share)) % black"
done

set +e
"$zrdev" map picture --root "$repo/content" "$small" "$tmp/x.bmp" --minimap 300 2> /dev/null
[ $? = 2 ] || fail "a bad minimap size must be a usage mistake"
"$zrdev" map picture --root "$repo/content" "$small" "$tmp/x.bmp" --view --zoom-image 2> /dev/null
[ $? = 2 ] || fail "two kinds must be a usage mistake"
"$zrdev" map picture --root "$repo/content" "games/Nowhere" "$tmp/x.bmp" 2> "$tmp/err"
[ $? = 1 ] || fail "a missing map folder must fail"
set -e
echo "map_picture.sh: ok"
