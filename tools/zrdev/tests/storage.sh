#!/usr/bin/env bash
# Saved-game storage from outside: files go into a .bfhp block file and come back byte for byte;
# a Config.ini mounts a folder, a pack with a patch pack in front of it ("Multi"), a block file
# and a pool file, and zrdev lists and reads through those mounts; damaged files answer error
# names and the reason.
set -euo pipefail
zrdev="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "storage.sh: $*" >&2; exit 1; }

# ---- bfhp put / get / ls / rm -------------------------------------------------------------------
printf 'game state' > "$tmp/game.xml"
# More blocks than a descriptor lists (1022 of 4096 bytes): a deeper tree.
head -c 4400000 /dev/urandom > "$tmp/big.bin"
: > "$tmp/empty.bin"
"$zrdev" bfhp put "$tmp/save.bfhp" game.xml "$tmp/game.xml"
"$zrdev" bfhp put "$tmp/save.bfhp" 'maps\m1/Big.bin' "$tmp/big.bin"
"$zrdev" bfhp put "$tmp/save.bfhp" maps/empty.bin "$tmp/empty.bin"
[ "$(head -c 4 "$tmp/save.bfhp")" = HPFS ] || fail "no HPFS magic"
"$zrdev" bfhp get "$tmp/save.bfhp" MAPS/M1/BIG.BIN "$tmp/big.out"
cmp "$tmp/big.bin" "$tmp/big.out"
[ "$("$zrdev" bfhp get "$tmp/save.bfhp" game.xml)" = "game state" ] || fail "game.xml differs"
listing="$("$zrdev" bfhp ls "$tmp/save.bfhp")"
expected="$(printf '        10  game.xml\nmaps/\nmaps/m1/\n   4400000  maps/m1/Big.bin\n         0  maps/empty.bin')"
[ "$listing" = "$expected" ] || fail "bfhp ls gave: $listing"
# A second put replaces; rm removes a file, then the folder once it is empty.
printf 'newer' > "$tmp/game.xml"
"$zrdev" bfhp put "$tmp/save.bfhp" game.xml "$tmp/game.xml"
[ "$("$zrdev" bfhp get "$tmp/save.bfhp" game.xml)" = newer ] || fail "put did not replace"
size_before="$(stat -c %s "$tmp/save.bfhp")"
if "$zrdev" bfhp rm "$tmp/save.bfhp" maps/m1 2>/dev/null; then fail "removed a folder that is not empty"; fi
"$zrdev" bfhp rm "$tmp/save.bfhp" maps/m1/big.bin
"$zrdev" bfhp rm "$tmp/save.bfhp" maps/m1
[ "$("$zrdev" bfhp ls "$tmp/save.bfhp" maps)" = "         0  maps/empty.bin" ] || fail "rm left: $("$zrdev" bfhp ls "$tmp/save.bfhp" maps)"
size_after="$(stat -c %s "$tmp/save.bfhp")"
[ "$size_after" -le "$size_before" ] || fail "the file grew on removal"
# The freed blocks are used again.
"$zrdev" bfhp put "$tmp/save.bfhp" again.bin "$tmp/big.bin"
[ "$(stat -c %s "$tmp/save.bfhp")" -le "$((size_before + 4096 * 4))" ] || fail "freed blocks not reused"
out="$("$zrdev" bfhp get "$tmp/save.bfhp" nothing.txt 2>&1 || true)"
[ "$out" = "zrdev bfhp get: $tmp/save.bfhp: nothing.txt: no such file (NOTFOUND)" ] || fail "missing inner file gave: $out"

# ---- damaged block files answer error names -------------------------------------------------------
printf 'HPFS\0\0\0\0' > "$tmp/zero.bfhp"
head -c 24 /dev/zero >> "$tmp/zero.bfhp"
out="$("$zrdev" bfhp ls "$tmp/zero.bfhp" 2>&1 || true)"
[ "$out" = "zrdev bfhp ls: $tmp/zero.bfhp: damaged, or not a block file (\"HPFS\") (INVALIDFORMAT)" ] ||
  fail "block size 0 gave: $out"
cp "$tmp/save.bfhp" "$tmp/cut.bfhp"
truncate -s 4200 "$tmp/cut.bfhp"
"$zrdev" bfhp ls "$tmp/cut.bfhp" > /dev/null 2>&1 || true   # any answer, but an answer
# Every byte of the header and the root descriptor garbled in turn: never a crash.
# Each case is its own process on its own copy; four run at a time.
garble() {
  local off="$1" f="$tmp/bad$1.bfhp" rc=0
  cp "$tmp/save.bfhp" "$f"
  printf '\377\377\377\177' | dd of="$f" bs=1 seek="$off" conv=notrunc status=none
  "$zrdev" bfhp ls "$f" > /dev/null 2>&1 || rc=$?
  rm -f "$f"
  [ "$rc" -le 1 ] || fail "garbled byte $off: exit $rc"
}
export -f garble fail
export zrdev tmp
{ seq 0 4 60; seq 4096 4 4120; } | xargs -n 1 -P 4 bash -c 'garble "$1"' _

# ---- a Config.ini with every mount kind -------------------------------------------------------------
mkdir -p "$tmp/root/base/Sub" "$tmp/root/patch" "$tmp/root/docs" "$tmp/root/pooltree/notes"
printf 'base text' > "$tmp/root/base/data.txt"
printf 'only base' > "$tmp/root/base/Sub/b.txt"
printf 'patched text' > "$tmp/root/patch/data.txt"
printf 'only patch' > "$tmp/root/patch/new.txt"
printf 'read me' > "$tmp/root/docs/readme.txt"
printf 'a note' > "$tmp/root/pooltree/notes/n1.txt"
"$zrdev" pack make "$tmp/root/base" "$tmp/root/base.pak"
"$zrdev" pack make "$tmp/root/patch" "$tmp/root/patch.pak"
"$zrdev" pool make "$tmp/root/pool.bfhp" "$tmp/root/pooltree"
[ "$(head -c 4 "$tmp/root/pool.bfhp")" = POOL ] || fail "no POOL magic"
cp "$tmp/save.bfhp" "$tmp/root/save.bfhp"
cat > "$tmp/root/Config.ini" <<'INI'
[system]
LogFile=zr.log

[mount]
base/=Pack base.pak
patch/=pack, patch.pak
assets/=Multi patch/,base/
CurrentGame/=HPFS save.bfhp
pool/=HPFS pool.bfhp
help/=Trans docs/
INI
z() { "$zrdev" "$1" --root "$tmp/root" --config Config.ini "$2"; }
[ "$(z ls assets/)" = "$(printf 'DATA.TXT\nNEW.TXT\nSUB/')" ] || fail "multi listing: $(z ls assets/)"
[ "$(z cat assets/data.txt)" = "patched text" ] || fail "the patch does not come first"
[ "$(z cat assets/sub/b.txt)" = "only base" ] || fail "base member through the multi mount"
[ "$(z ls currentgame/)" = "$(printf 'game.xml\nmaps/\nagain.bin')" ] || fail "block file listing: $(z ls currentgame/)"
[ "$(z cat CurrentGame/GAME.XML)" = newer ] || fail "block file read"
z cat CurrentGame/again.bin > "$tmp/again.out"
cmp "$tmp/big.bin" "$tmp/again.out"
[ "$(z ls pool/notes)" = n1.txt ] || fail "pool listing: $(z ls pool/notes)"
[ "$(z cat 'pool/NOTES\n1.TXT')" = "a note" ] || fail "pool read"
[ "$(z cat help/readme.txt)" = "read me" ] || fail "translated folder"
# A mount that fails is reported and the tool stops.
printf '[mount]\nx/=Pack missing.pak\n' > "$tmp/root/Bad.ini"
out="$("$zrdev" ls --root "$tmp/root" --config Bad.ini x/ 2>&1 || true)"
case "$out" in *FILENOTFOUND*|*NOTFOUND*|*FILE*) ;; *) fail "bad config gave: $out" ;; esac
echo ok
