#!/usr/bin/env bash
# zrdev scenario check also reads the item types (the standard file and the game's own) with
# their use scripts compiled, and the notes files of the game and of each map as lists; --save
# OUT writes the game's item types back, and the file written reads back the same. A script that
# does not compile, a located note whose icon is missing and a broken items file are problems.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "scenario_items.sh: $*" >&2; exit 1; }

game="$repo/content/games/Fordvale"
"$zrdev" scenario check --root "$repo/content" --save "$tmp/saved.xml" "$game" > "$tmp/check" 2> "$tmp/err" \
  || fail "check failed: $(cat "$tmp/check" "$tmp/err")"
for line in 'items data/items.xml: 3 type(s)' \
            '  item 1 potion: target None, uses 1, level 1, important no, cursed 0, image assets/items/potion.bmp, use script compiles' \
            '  item 2 flare: target Location, uses 2, level 1, important no, cursed 0, image assets/items/flare.bmp, use script compiles' \
            '  item 3 salve: target Object, uses 3, level 2, important no, cursed 0, image assets/items/salve.bmp, use script compiles' \
            'custom items CurrentGame/itemsCustom.xml: 1 type(s)' \
            '  item 1 potion: target None, uses 2, level 1, important yes, cursed 0, image assets/items/potion.bmp, use script compiles' \
            'saved 1 type(s) to '"$tmp/saved.xml" \
            'game notes CurrentGame/Notes.xml: 1 note(s)' \
            '  note 1 hold: "Hold Greenholm against Redcliff." without place' \
            'map notes CurrentMap/Notes.xml: 2 note(s)' \
            '  note 1 ford: "Redcliff'"'"'s guard is wading the ford. Meet it there." at 1024,990 on Fordvale, icon assets/notes/ford.rle' \
            '  note 2 riders: "Mira saw Redcliff'"'"'s riders at the ford. Warn the guard." without place, icon assets/notes/ford.rle' \
            '0 problem(s)'; do
  grep -qxF -- "$line" "$tmp/check" || fail "check lacks '$line': $(cat "$tmp/check")"
done

# The saved custom types, put in a copy of the game, read back as they were.
cp -r "$game" "$tmp/copy"
cp "$tmp/saved.xml" "$tmp/copy/itemsCustom.xml"
printf '\t<items>\r\n\t\t<item\r\n\t\t\tid="potion"\r\n' > "$tmp/head"
cmp -n "$(stat -c %s "$tmp/head")" "$tmp/head" "$tmp/saved.xml" > /dev/null || fail "layout: $(head -c 80 "$tmp/saved.xml")"
"$zrdev" scenario check --root "$repo/content" "$tmp/copy" > "$tmp/again" 2> /dev/null || fail "copy: $(cat "$tmp/again")"
diff <(grep '^custom items\|^  item' "$tmp/check") <(grep '^custom items\|^  item' "$tmp/again") > /dev/null \
  || fail "read back differs: $(diff <(grep '^  item' "$tmp/check") <(grep '^  item' "$tmp/again"))"

# A game without its own items or notes has none, and that is no problem.
mkdir -p "$tmp/bare/Maps"
"$zrdev" scenario check --root "$repo/content" "$tmp/bare" > "$tmp/bare.out" 2> /dev/null || fail "bare: $(cat "$tmp/bare.out")"
grep -qxF 'custom items CurrentGame/itemsCustom.xml: none' "$tmp/bare.out" || fail "bare items: $(cat "$tmp/bare.out")"
grep -qxF 'game notes: none' "$tmp/bare.out" || fail "bare notes: $(cat "$tmp/bare.out")"

# A custom type whose script does not compile, one of a target kind that is none, a located note
# without its icon, nested and unknown elements.
mkdir -p "$tmp/bad/Maps/M"
printf '<items><item id="rope" usescript="1 +"/><item id="odd" scripttarget="Up" usescript="ItemUsed(1);"><item/><gem/></item></items>' \
  > "$tmp/bad/itemsCustom.xml"
printf '<notes><note id="x" text="X" map="M" icon="assets/notes/none.rle" locationx="5" locationy="6"/><note id="x" text="Y"/></notes>' \
  > "$tmp/bad/Maps/M/Notes.xml"
printf '<map name="M"><size x="1024" y="1024"/></map>' > "$tmp/bad/Maps/M/map.xml"
set +e
"$zrdev" scenario check --root "$repo/content" "$tmp/bad" > "$tmp/bad.out" 2> /dev/null
[ $? = 1 ] || fail "problems must fail the check: $(cat "$tmp/bad.out")"
set -e
for line in '  item 1 rope: target None, uses 0, level 0, important no, cursed 0, image (none), use script does not compile' \
            '  item 2 odd: target !error!, uses 0, level 0, important no, cursed 0, image (none), use script does not compile' \
            '  note 1 x: "X" at 5,6 on M, icon assets/notes/none.rle (missing)' \
            '  note id x is given more than once: the later one counts' \
            'log: Nested Item tags not allowed!!!' 'log: Unrecognized tag in Items reader: <gem>' '3 problem(s)'; do
  grep -qxF -- "$line" "$tmp/bad.out" || fail "bad lacks '$line': $(cat "$tmp/bad.out")"
done
grep -q '^log: Compilation failed for script 1 +' "$tmp/bad.out" || fail "compile log: $(cat "$tmp/bad.out")"
exit 0
