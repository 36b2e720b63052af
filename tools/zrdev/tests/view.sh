#!/usr/bin/env bash
# zrdev view render plays the demo without a window and draws a map view made in memory: an
# 800 x 600 BMP whose console shows white text; a typed line lands on it (two renders that differ
# only in a --print differ in their pixels). Usage mistakes exit 2, a missing settings file 1.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

"$zrdev" view render --root "$repo/content" --tick 2 "$tmp/a.bmp" > "$tmp/out.txt" || fail "render failed"
grep -q "view 0,0,799,599 at tick 2, 800 x 600" "$tmp/out.txt" || fail "unexpected report: $(cat "$tmp/out.txt")"
[ "$(head -c 2 "$tmp/a.bmp")" = "BM" ] || fail "no BMP"
od -An -v -tx1 "$tmp/a.bmp" | tr -s ' \n' ' ' | grep "ff 7f ff 7f" > /dev/null || fail "no white text in the picture"
"$zrdev" view render --root "$repo/content" --tick 2 --print "a line of our own" "$tmp/b.bmp" > /dev/null
cmp -s "$tmp/a.bmp" "$tmp/b.bmp" && fail "--print left the picture unchanged"
"$zrdev" view render --root "$repo/content" --tick 2 --rect 8,0,327,199 "$tmp/c.bmp" | grep "320 x 200" > /dev/null || fail "--rect ignored"

set +e
"$zrdev" view render --root "$repo/content" 2> /dev/null; [ $? -eq 2 ] || fail "missing OUT.bmp should exit 2"
"$zrdev" view render --rect 0,0,5000,10 "$tmp/d.bmp" 2> /dev/null; [ $? -eq 2 ] || fail "an oversized rectangle should exit 2"
"$zrdev" view render --root "$repo/content" --settings "$tmp/none.xml" "$tmp/e.bmp" 2> /dev/null
[ $? -eq 1 ] || fail "a missing settings file should exit 1"
exit 0
