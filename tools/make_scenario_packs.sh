#!/bin/sh
# Packs the demo's game folders that the game set-up offers as scenarios: content/games/NAME
# becomes content/Scenarios/NAME.bfhp, every file put with "zrdev bfhp put" in byte order of its
# path, the files of content/scenario_files/NAME (the scenario's own versions, such as a player that a
# human or a computer may take) put over them. With --check the packs are made in a temporary folder and compared with the ones in
# content/Scenarios; the answer is 1 when one differs or is missing.
# usage: tools/make_scenario_packs.sh ZRDEV [--check]
set -eu
zrdev="$1"
check="${2:-}"
root="$(cd "$(dirname "$0")/.." && pwd)/content"
games="Fordvale"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
for game in $games; do
    pack="$tmp/$game.bfhp"
    (cd "$root/games/$game" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) > "$tmp/files"
    while IFS= read -r f; do
        from="$root/games/$game/$f"
        [ -f "$root/scenario_files/$game/$f" ] && from="$root/scenario_files/$game/$f"
        "$zrdev" bfhp put "$pack" "$f" "$from" >/dev/null
    done < "$tmp/files"
    if [ "$check" = --check ]; then
        if cmp -s "$pack" "$root/Scenarios/$game.bfhp"; then echo "Scenarios/$game.bfhp: same"
        else echo "Scenarios/$game.bfhp: differs"; status=1; fi
    else
        mkdir -p "$root/Scenarios"
        cp "$pack" "$root/Scenarios/$game.bfhp"
        echo "wrote: Scenarios/$game.bfhp ($(wc -c < "$pack") bytes)"
    fi
done
exit $status
