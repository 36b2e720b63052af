#!/usr/bin/env bash
# The examples of docs/modding.md work as the page says, taken from the page alone: the spearman
# class, the barracks' order that trains it (with its method and script), the victory script
# "hold the ford" and the map lines that place spearmen. Put into a copy of the demo content, they
# check clean; the map is made with them; the barracks trains a spearman; a spearman kept in the
# ford wins the game for its player.
set -euo pipefail
zrdev="$1"
repo="$2"
content="$repo/content"
page="$repo/docs/modding.md"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "modding.sh: $*" >&2; exit 1; }

# example MARKER: the fenced block after the page's comment "<!-- example MARKER -->", without
# the fences and the indentation of a list item.
example() {
  awk -v m="<!-- example $1 -->" '
    index($0, m) { found = 1; next }
    found && /^ *```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$page" | sed 's/^   //'
}

# put REL: real folders along REL in the fixture (holding links to the content's entries); the
# path of REL, whose old link is gone.
put() {
  local dir="$tmp/fx" src="$content" rel="$1" head e
  while [[ "$rel" == */* ]]; do
    head="${rel%%/*}"
    if [ -L "$dir/$head" ] || [ ! -e "$dir/$head" ]; then
      rm -f "$dir/$head"
      mkdir "$dir/$head"
      for e in "$src/$head"/*; do ln -s "$e" "$dir/$head/"; done
    fi
    dir="$dir/$head" src="$src/$head" rel="${rel#*/}"
  done
  rm -f "$dir/$rel"
  echo "$dir/$rel"
}

mkdir "$tmp/fx"
for e in "$content"/*; do ln -s "$e" "$tmp/fx/"; done
for f in data/classes/Spearman.sc.xml data/scripts/classes/barrack_train_spearman.zs data/GameScripts/hold.zs; do
  example "file: $f" > "$tmp/block"
  [ -s "$tmp/block" ] || fail "the page has no example of $f"
  cp "$tmp/block" "$(put "$f")"
done
example order > "$tmp/order"
[ -s "$tmp/order" ] || fail "the page has no example order"
sed '/<\/commands>/d' "$content/data/commands.xml" > "$(put data/commands.xml)"
{ cat "$tmp/order"; echo '</commands>'; } >> "$tmp/fx/data/commands.xml"
example "method of: data/classes/Barrack.sc.xml" > "$tmp/method"
[ -s "$tmp/method" ] || fail "the page has no example method"
awk -v add="$(cat "$tmp/method")" '/<method/ { last = NR } { line[NR] = $0 } END {
  for (i = 1; i <= NR; i++) { print line[i]; if (i == last) print add } }' \
  "$content/data/classes/Barrack.sc.xml" > "$(put data/classes/Barrack.sc.xml)"
sed 's/victory_condition="conquest"/victory_condition="hold"/' "$content/games/Fordvale/game.xml" \
  > "$(put games/Fordvale/game.xml)"

out="$("$zrdev" content check "$tmp/fx" 2>&1)" || fail "the examples do not check clean: $out"

# The map lines, after the source's units of player 1; the map made from it.
example "map lines" > "$tmp/lines"
[ -s "$tmp/lines" ] || fail "the page has no example map lines"
awk -v add="$(cat "$tmp/lines")" '/^unit 1 / { last = NR } { line[NR] = $0 } END {
  for (i = 1; i <= NR; i++) { print line[i]; if (i == last) print add } }' \
  "$content/maps/src/fordvale.txt" > "$tmp/fordvale.txt"
map="$(put games/Fordvale/Maps/Fordvale/map.obj.xml)"
rm -f "$map"
rm -rf "$tmp/made"
"$zrdev" map make --root "$tmp/fx" "$tmp/fordvale.txt" "$tmp/made" > /dev/null 2> "$tmp/err" || fail "map make: $(cat "$tmp/err")"
for f in "$tmp/made"/*; do rm -f "$tmp/fx/games/Fordvale/Maps/Fordvale/$(basename "$f")"; cp "$f" "$tmp/fx/games/Fordvale/Maps/Fordvale/"; done

# The barracks trains a spearman by the order's method; the map brings three.
"$zrdev" game run --data "$tmp/fx" --ticks 120 --objects 120 \
  --exec 2 'ClassPlayerObjs("Barracks", 1).NearestObj(Point(640, 384)).AddCommand(false, "trainspearman")' \
  > "$tmp/train" 2> "$tmp/err" || fail "training: $(cat "$tmp/err")"
[ "$(grep -c '^object [0-9]* Spearman owner 1 ' "$tmp/train")" = 4 ] \
  || fail "not three spearmen of the map and one trained: $(grep '^object' "$tmp/train")"

# A spearman kept in the ford wins the game.
execs=(--exec 2 'Place("Spearman", Point(1024, 896), 1)')
for t in 60 120 180 240 300 360 420 480; do
  execs+=(--exec "$t" 'ClassPlayerObjs("Spearman", 1).SetCommand("walk", Point(1024, 896))')
done
"$zrdev" game run --data "$tmp/fx" --ticks 600 "${execs[@]}" > "$tmp/hold" 2> "$tmp/err" || fail "the ford: $(cat "$tmp/err")"
grep -q '^player 1 won at tick [0-9]*$' "$tmp/hold" || fail "holding the ford won nothing: $(grep -v '^tick' "$tmp/hold")"
echo "modding.sh: ok"
