#!/bin/sh
# Packs the demo's adventure game folders that the adventure menu lists: content/games/NAME
# becomes content/adventures/NAME.bfhp, every file put with "zrdev bfhp put" in byte order of its
# path. With --check the packs are made in a temporary folder and compared with the ones in
# content/adventures; the answer is 1 when one differs or is missing.
# usage: tools/make_adventure_packs.sh ZRDEV [--check]
set -eu
zrdev="$1"
check="${2:-}"
root="$(cd "$(dirname "$0")/.." && pwd)/content"
games="Lanternvale"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
for game in $games; do
    pack="$tmp/$game.bfhp"
    (cd "$root/games/$game" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$tmp/files"
    while IFS= read -r f; do
        "$zrdev" bfhp put "$pack" "$f" "$root/games/$game/$f" >/dev/null
    done < "$tmp/files"
    if [ "$check" = --check ]; then
        if cmp -s "$pack" "$root/adventures/$game.bfhp"; then echo "adventures/$game.bfhp: same"
        else echo "adventures/$game.bfhp: differs"; status=1; fi
    else
        mkdir -p "$root/adventures"
        cp "$pack" "$root/adventures/$game.bfhp"
        echo "wrote: adventures/$game.bfhp ($(wc -c < "$pack") bytes)"
    fi
done
exit $status
