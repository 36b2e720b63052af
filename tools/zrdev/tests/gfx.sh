#!/usr/bin/env bash
# zrdev gfx demo writes a 640 x 480 16-bit BMP: "BM", a 54-byte header without palette, a
# positive (bottom-up) height, and the same bytes on every run. It draws something: the file
# holds many different pixel values. Without a file name it prints its usage and exits 2.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$zrdev" gfx demo "$tmp/a.bmp" > /dev/null
"$zrdev" gfx demo "$tmp/b.bmp" > /dev/null
cmp "$tmp/a.bmp" "$tmp/b.bmp" || { echo "two runs differ" >&2; exit 1; }
size=$(stat -c %s "$tmp/a.bmp")
[ "$size" = $((54 + 640 * 480 * 2)) ] || { echo "size $size" >&2; exit 1; }
[ "$(head -c 2 "$tmp/a.bmp")" = "BM" ] || { echo "no BM magic" >&2; exit 1; }
header=$(od -An -tu4 -j18 -N8 "$tmp/a.bmp" | tr -s ' ')
[ "$header" = " 640 480" ] || { echo "width and height: $header" >&2; exit 1; }
bits=$(od -An -tu2 -j28 -N2 "$tmp/a.bmp" | tr -d ' ')
[ "$bits" = "16" ] || { echo "bits per pixel: $bits" >&2; exit 1; }
colours=$(tail -c +55 "$tmp/a.bmp" | od -An -tx2 -w2 -v | sort -u | wc -l)
[ "$colours" -gt 50 ] || { echo "only $colours pixel values" >&2; exit 1; }

set +e
"$zrdev" gfx demo 2> /dev/null
[ $? = 2 ] || { echo "usage exit code" >&2; exit 1; }
"$zrdev" gfx demo /nonexistent-folder/x.bmp 2> /dev/null
[ $? = 1 ] || { echo "unwritable path exit code" >&2; exit 1; }
exit 0
