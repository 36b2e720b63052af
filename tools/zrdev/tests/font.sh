#!/usr/bin/env bash
# zrdev font make writes the demo fonts: the files under content/data/fonts are exactly what the
# tool makes, a glyph font tagged "ABCF", a bitmap font (header, then a BMP sheet) and an SFNT
# font. Without a folder it prints its usage and exits 2; an unwritable folder exits 1.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$*" >&2; exit 1; }

"$zrdev" font make "$tmp" > /dev/null
for f in zr7.apf zr7.fnt zr7s.fnt; do
  cmp "$tmp/$f" "$repo/content/data/fonts/$f" || fail "$f differs from the tool's output"
done
[ "$(head -c 4 "$tmp/zr7.apf")" = "ABCF" ] || fail "no ABCF tag"
# The program's default font and the editor's tree font, under the names they are loaded by, in
# the language's fonts folder.
mkdir "$tmp/default"
"$zrdev" font make --default "$tmp/default" > /dev/null
cmp "$tmp/default/Tahoma16b.apf" "$repo/content/local/english/fonts/Tahoma16b.apf" || fail "the default font differs"
cmp "$tmp/default/tahoma13b.apf" "$repo/content/local/english/fonts/tahoma13b.apf" || fail "the editor's tree font differs"
cmp "$tmp/default/Tahoma14b.apf" "$repo/content/local/english/fonts/Tahoma14b.apf" || fail "the editor's button font differs"
[ "$(tail -c +563 "$tmp/zr7.fnt" | head -c 2)" = "BM" ] || fail "no BMP sheet after the header"
[ "$(head -c 4 "$tmp/zr7s.fnt")" = "SFNT" ] || fail "no SFNT tag"

set +e
"$zrdev" font make 2> /dev/null
[ $? = 2 ] || fail "usage exit code"
"$zrdev" font make /nonexistent-folder 2> /dev/null
[ $? = 1 ] || fail "unwritable folder exit code"
exit 0
