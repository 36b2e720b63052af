#!/usr/bin/env bash
# zrdev ui help opens the demo's help on a topic: the entries with their picture and link are
# listed, a link's target opens by path, a missing topic falls back to the first one, a broken
# file keeps the topics before its error, and a missing file is an error. Under Xvfb the
# window's picture is taken and must show the entry's picture.
set -euo pipefail
zrdev="$1"
repo="$2"
xvfb_run="$repo/tools/zrdev/tests/lib/xvfb_run.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "ui_help.sh: $*" >&2; exit 1; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

out="$("$zrdev" ui help --root "$repo/content" --frames 3)"
grep -qxF "topic /Welcome (3 entries, 120 pixels)" <<< "$out" || fail "first topic: $out"
grep -qxF "  Read about towns and how they grow. [image] -> /Game/Towns" <<< "$out" || fail "link entry: $out"
out="$("$zrdev" ui help /Game/Towns --root "$repo/content" --frames 3)"
grep -qxF "topic /Game/Towns (3 entries, 98 pixels)" <<< "$out" || fail "towns: $out"
grep -qF "farms and [image]" <<< "$out" || fail "towns picture: $out"
out="$("$zrdev" ui help Nowhere --root "$repo/content" --frames 3)"
grep -qxF "topic /Welcome (3 entries, 120 pixels)" <<< "$out" || fail "fallback: $out"

# A help file cut short keeps the topics begun before the error; a folder without one is an error.
mkdir -p "$tmp/cut/local/english" "$tmp/none/local/english"
cp -r "$repo/content/gameini" "$repo/content/menuini" "$repo/content/data" "$tmp/cut/"
cp -r "$repo/content/gameini" "$repo/content/menuini" "$repo/content/data" "$tmp/none/"
printf '<help><topic id="Only"><entry>kept</entry></topic><topic id="Lost"><entry>x</ent' > "$tmp/cut/local/english/help.xml"
out="$("$zrdev" ui help Only --root "$tmp/cut" --frames 3)"
grep -qxF "  kept" <<< "$out" || fail "cut file: $out"
out="$("$zrdev" ui help Lost --root "$tmp/cut" --frames 3)"
grep -qxF "topic /Lost (0 entries, 10 pixels)" <<< "$out" || fail "cut file: $out"
set +e
"$zrdev" ui help --root "$tmp/none" --frames 3 > "$tmp/out.txt" 2>&1
[ $? = 1 ] || fail "a missing help file opened"
grep -qF '"Unknown error"' "$tmp/out.txt" || fail "missing file: $(cat "$tmp/out.txt")"
"$zrdev" ui help --bogus > /dev/null 2>&1
[ $? = 2 ] || fail "usage exit code"
set -e

# The picture: the shield's red shows in the window beside its entry.
if command -v xvfb-run > /dev/null; then
    "$xvfb_run" -s "-screen 0 1024x768x24" env -u SDL_VIDEODRIVER "$zrdev" ui help /Game/Towns --root "$repo/content" \
        --frames 5 --screenshot "$tmp/shot.bmp" > /dev/null || fail "no window under Xvfb"
    [ -s "$tmp/shot.bmp" ] || fail "no screenshot"
    python3 - "$tmp/shot.bmp" <<'PY' || fail "the entry's picture is not in the screenshot"
import struct, sys
d = open(sys.argv[1], 'rb').read()
off = struct.unpack('<I', d[10:14])[0]
w, h = struct.unpack('<ii', d[18:26])
bpp = struct.unpack('<H', d[28:30])[0]
stride = ((w * bpp + 31) // 32) * 4
red = 0
for y in range(abs(h)):
    row = d[off + y * stride: off + (y + 1) * stride]
    for x in range(w):
        if bpp == 16:
            v = row[2 * x] | row[2 * x + 1] << 8
            r, g, b = (v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3
        else:
            b, g, r = row[3 * x], row[3 * x + 1], row[3 * x + 2]
        if r > 120 and g < 70 and b < 60:
            red += 1
sys.exit(0 if red > 50 else 1)
PY
else
    echo "ui_help.sh: no xvfb-run: the screenshot check is skipped"
fi
echo "ui help: ok"
