#!/bin/sh
# Packs the editor's empty documents: content/editor_packs/NAME plus the new map
# content/Packs/newmap/Maps/1 as its map "Maps/1" becomes content/Packs/NAME.BFHP, every file put
# with "zrdev bfhp put" in byte order of its path. With --check the packs are made in a temporary
# folder and compared with the ones in content/Packs; the answer is 1 when one differs or is missing.
# usage: tools/make_editor_packs.sh ZRDEV [--check]
set -eu
zrdev="$1"
check="${2:-}"
root="$(cd "$(dirname "$0")/.." && pwd)/content"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
for name in emptyscn emptyadv; do
    pack="$tmp/$name.BFHP"
    {
        (cd "$root/editor_packs/$name" && find . -type f | sed 's|^\./||' | while IFS= read -r f; do
            printf '%s\t%s\n' "$f" "$root/editor_packs/$name/$f"; done)
        (cd "$root/Packs/newmap/Maps/1" && find . -type f | sed 's|^\./||' | while IFS= read -r f; do
            printf 'Maps/1/%s\t%s\n' "$f" "$root/Packs/newmap/Maps/1/$f"; done)
    } | LC_ALL=C sort > "$tmp/files"
    while IFS="$(printf '\t')" read -r f from; do
        "$zrdev" bfhp put "$pack" "$f" "$from" >/dev/null
    done < "$tmp/files"
    if [ "$check" = --check ]; then
        if cmp -s "$pack" "$root/Packs/$name.BFHP"; then echo "Packs/$name.BFHP: same"
        else echo "Packs/$name.BFHP: differs"; status=1; fi
    else
        cp "$pack" "$root/Packs/$name.BFHP"
        echo "wrote: Packs/$name.BFHP ($(wc -c < "$pack") bytes)"
    fi
done
exit $status
