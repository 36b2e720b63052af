#!/usr/bin/env bash
# zrdev entity sheet draws every state and frame of an entity in all its directions into one BMP
# picture, in the player's colour (two players give two pictures); a file that is not an entity,
# or one that leaves the root in its image names, is refused. zrdev entity icons --check finds the
# committed minimap icons equal to what the entities make.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

"$zrdev" entity sheet --root "$repo/content" assets/entities/soldier.ent.xml "$tmp/a.bmp" > "$tmp/out.txt" ||
  fail "sheet failed: $(cat "$tmp/out.txt")"
# 2 states and 8 + 6 + 5 + 4 + 6 animation frames, in 8 directions, every picture read.
grep -q "soldier, 31 rows (2 states, 29 frames) x 8 directions" "$tmp/out.txt" || fail "unexpected report: $(cat "$tmp/out.txt")"
grep -q "7 of 7 pictures" "$tmp/out.txt" || fail "pictures missing: $(cat "$tmp/out.txt")"
[ "$(head -c 2 "$tmp/a.bmp")" = "BM" ] || fail "no BMP"
"$zrdev" entity sheet --root "$repo/content" assets/entities/soldier.ent.xml "$tmp/b.bmp" --player 2 > /dev/null
cmp -s "$tmp/a.bmp" "$tmp/b.bmp" && fail "--player left the picture unchanged"
"$zrdev" entity sheet --root "$repo/content" assets/entities/hall_red.ent.xml "$tmp/c.bmp" | grep "4 of 4 pictures" > /dev/null ||
  fail "the town hall's pictures"
"$zrdev" entity icons --root "$repo/content" --check > "$tmp/icons.txt" || fail "icons differ: $(cat "$tmp/icons.txt")"
grep -q " 0 differ" "$tmp/icons.txt" || fail "icons: $(cat "$tmp/icons.txt")"

mkdir -p "$tmp/r/units"
echo '<entity name="x"><image idx="1" file="../../etc/passwd"/><layer idx="1" image="1"/></entity>' > "$tmp/r/units/x.ent.xml"
echo '<entity><image idx="1" file="a"/><image idx="1" file="b"/></entity>' > "$tmp/r/units/dup.ent.xml"
set +e
"$zrdev" entity sheet --root "$tmp/r" units/x.ent.xml "$tmp/x.bmp" 2> "$tmp/err.txt"
[ $? -eq 1 ] || fail "an entity whose pictures leave the root should fail"
grep -q "none of its pictures" "$tmp/err.txt" || fail "unexpected message: $(cat "$tmp/err.txt")"
"$zrdev" entity sheet --root "$tmp/r" units/dup.ent.xml "$tmp/x.bmp" 2> "$tmp/err.txt"
[ $? -eq 1 ] || fail "a duplicate image slot should fail"
grep -q "BADPARAMS" "$tmp/err.txt" || fail "unexpected message: $(cat "$tmp/err.txt")"
"$zrdev" entity sheet --root "$tmp/r" units/x.ent.xml 2> /dev/null; [ $? -eq 2 ] || fail "missing OUT.bmp should exit 2"
"$zrdev" entity sheet units/x.ent.xml "$tmp/x.bmp" --player 9 2> /dev/null; [ $? -eq 2 ] || fail "player 9 should exit 2"
"$zrdev" entity draw 2> /dev/null; [ $? -eq 2 ] || fail "an unknown subcommand should exit 2"
exit 0
