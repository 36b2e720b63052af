#!/usr/bin/env bash
# zrdev map make turns the demo map's source into exactly the map folder of the demo game (content/games/Fordvale), and
# zrdev map info loads a map folder the way a game does and reports its grids and objects.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "map.sh: $*" >&2; exit 1; }

# The kept folder is what its source makes, file for file.
"$zrdev" map make --root "$repo/content" "$repo/content/maps/src/fordvale.txt" "$tmp/out" > "$tmp/log" 2> "$tmp/err" \
  || fail "make failed: $(cat "$tmp/log" "$tmp/err")"
for f in map.xml map.obj.xml terrain.terrain.grid terrain.height.grid terrain.light.grid terrain.trans.grid \
         terrain.decor.grid terrain.pass.grid; do
  cmp -s "$tmp/out/$f" "$repo/content/games/Fordvale/Maps/Fordvale/$f" || fail "$f differs from content/games/Fordvale/Maps/Fordvale (run map make)"
done
[ "$(ls "$tmp/out" | wc -l)" = 8 ] || fail "unexpected files: $(ls "$tmp/out")"

# Loaded into a headless game: size, grids, objects, settlements, groups and named objects.
"$zrdev" map info --root "$repo/content" "$tmp/out" > "$tmp/info" 2> "$tmp/err" || fail "info failed: $(cat "$tmp/info" "$tmp/err")"
for line in 'size 2048 x 2048' 'objects 27 (units 13, buildings 14)' 'class GTownhall 1' 'class RTownhall 1' \
            'class Barracks 2' 'class Tower 2' 'class House 5' 'class Gate 2' \
            'settlement 0 player 1 GTownhall "Greenholm" buildings 6' \
            'settlement 1 player 2 RTownhall "Redcliff" buildings 6' \
            'settlement 2 player 15 GVillage "Hilltop" buildings 2' \
            'group GreenGuard 3' 'group TownHalls1 1' 'named RedCaptain 1' 'named Aldric 1' 'named Mira 1' 'class Hero 1'; do
  grep -qxF "$line" "$tmp/info" || fail "info lacks '$line': $(cat "$tmp/info")"
done
grep -q '^grid pass 16/1 2048x2048 fnv ' "$tmp/info" || fail "no pass grid line"

# A source with an unknown terrain character or a class nobody defines is refused.
sed '0,/^\.\.T/s/^\.\.T/..X/' "$repo/content/maps/src/fordvale.txt" > "$tmp/bad.txt"
if "$zrdev" map make --root "$repo/content" "$tmp/bad.txt" "$tmp/bad" 2> "$tmp/err"; then fail "bad terrain accepted"; fi
grep -q "unknown terrain character 'X'" "$tmp/err" || fail "no terrain message: $(cat "$tmp/err")"
sed 's/^unit 15 Worker/unit 15 Wyvern/' "$repo/content/maps/src/fordvale.txt" > "$tmp/bad2.txt"
if "$zrdev" map make --root "$repo/content" "$tmp/bad2.txt" "$tmp/bad2" 2> "$tmp/err"; then fail "unknown class accepted"; fi
# The class is named at the source's line.
line="$(awk '/^unit 15 Wyvern/ { print NR; exit }' "$tmp/bad2.txt")"
grep -qF "$tmp/bad2.txt:$line: unknown class \"Wyvern\"; the map is not made" "$tmp/err" \
  || fail "no class message at line $line: $(cat "$tmp/err")"

# A map folder with a broken grid does not load.
cp -r "$tmp/out" "$tmp/broken"
head -c 100 "$tmp/out/terrain.pass.grid" > "$tmp/broken/terrain.pass.grid"
if "$zrdev" map info --root "$repo/content" "$tmp/broken" > /dev/null 2> "$tmp/err"; then fail "broken grid loaded"; fi
echo "map.sh: ok"
