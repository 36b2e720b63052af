#!/usr/bin/env bash
# Mistakes in the content's constants, maps and statements, each said on one line that names the
# file, the line and what is wrong (the other half of content.sh's table, with its fixtures).
set -euo pipefail
zrdev="$1"
repo="$2"
content="$repo/content"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

problem() {
  echo "content_values.sh: $*" >&2
  failures=$((failures + 1))
}

. "$repo/tools/zrdev/tests/lib/content_fixtures.sh"

# The game speed has a range: outside it the clock cannot start.
for v in -5 0 99999999999 abc; do
  fresh; line="$(constant GameSpeed "$v")"
  case "$v" in
    abc) why="is not a whole number" ;;
    99999999999) why="does not fit in 32 bits" ;;
    *) why="is outside 1 to 100000" ;;
  esac
  check "GameSpeed $v" 1 "data/zrConst.ini:$line: [ZRTIME] GameSpeed \"$v\" $why; the game cannot start"
done
fresh; line="$(constant NormalSpeed 0)"
check "NormalSpeed 0" 1 "data/zrConst.ini:$line: [GamePlay] NormalSpeed \"0\" is outside 1 to 100000; refused, the game's default is used"
# Intervals have no range of their own: below 1 ms they are used, and warned about.
fresh; line="$(constant AIHelperExecutionInterval 0)"
check "interval 0" 0 "data/zrConst.ini:$line: [GamePlay] AIHelperExecutionInterval \"0\" is below 1 (ms between the AI helpers' script steps)"
fresh; line="$(constant PopulationDecreaseInterval -1)"
check "interval -1" 0 "data/zrConst.ini:$line: [GamePlay] PopulationDecreaseInterval \"-1\" is below 1 (ms between population decrease steps)"

# A map object of a class that does not exist is left out, said at its class attribute.
fresh
objects=games/Fordvale/Maps/Fordvale/map.obj.xml
first="$(awk '/class="Worker"/ { print NR; exit }' "$content/$objects")"
sed "${first}s/class=\"Worker\"/class=\"Wroker\"/" "$content/$objects" > "$(put "$objects")"
check "map object of an unknown class" 0 "$objects:$first: unknown class \"Wroker\" (did you mean Worker?); the object is skipped"

# A class that does not exist in a map source: said at the source's line; the map is not made.
src="$content/maps/src/fordvale.txt"
line="$(awk '/^unit 1 Soldier/ { print NR; exit }' "$src")"
sed "${line}s/^unit 1 Soldier/unit 1 Soldeir/" "$src" > "$tmp/fordvale.txt"
code=0
"$zrdev" map make --root "$content" "$tmp/fordvale.txt" "$tmp/made" > /dev/null 2> "$tmp/err" || code=$?
[ "$code" = 1 ] || problem "map source with an unknown class: exit $code"
grep -qxF "$tmp/fordvale.txt:$line: unknown class \"Soldeir\" (did you mean Soldier?); the map is not made" "$tmp/err" \
  || problem "map source with an unknown class: $(cat "$tmp/err")"

# A statement of --exec that calls a function with the wrong arguments: the ones there are.
"$zrdev" game run --data "$content" --ticks 2 --exec 1 'EndGame(1, "x")' > /dev/null 2> "$tmp/err" || problem "--exec: exit $?"
grep -qxF 'exec 1: EndGame(1, "x"): column 16: No matching function with name EndGame; there are EndGame(int, bool), EndGame(int, bool, str) ("Unknown error")' \
  "$tmp/err" || problem "--exec with wrong arguments: $(cat "$tmp/err")"

[ "$failures" = 0 ] || { echo "content_values.sh: $failures problem(s)" >&2; exit 1; }
echo "content_values.sh: ok"
