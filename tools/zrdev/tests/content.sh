#!/usr/bin/env bash
# Mistakes in the content, each said on one line that names the file, the line (and column) and
# what is wrong. A table of small fixtures, each the demo content with one mistake: zrdev content
# check prints exactly that line (and exits 1), and the game (zrdev game run) prints it too and
# exits 1 where it cannot run as written, 0 where it reads past the mistake. The shipped content
# checks clean.
set -euo pipefail
zrdev="$1"
repo="$2"
content="$repo/content"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

problem() {
  echo "content.sh: $*" >&2
  failures=$((failures + 1))
}

# The shipped content: nothing to say.
out="$("$zrdev" content check "$content" 2>&1)" || problem "the shipped content does not check clean: $out"
[ -z "$out" ] || problem "the shipped content: $out"

# fresh: a new fixture, $tmp/fx, whose entries are links to the content's.
fresh() {
  rm -rf "$tmp/fx"
  mkdir "$tmp/fx"
  for e in "$content"/*; do ln -s "$e" "$tmp/fx/"; done
}

# put REL: makes the folders along the fixture's REL real (holding links to the content's
# entries), so that the file REL can be written, and answers its path.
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

# spearman [--class CLASS-ATTRIBUTES] PROPERTY-ATTRIBUTES [LINE-5]: the new unit of a modder, its
# class element on line 2, its properties on line 4, and one more line before its end.
spearman() {
  local class='id="Spearman" parent="Military" cpp_class="CZRUnit" entity="soldier"'
  if [ "$1" = --class ]; then class="$2"; shift 2; fi
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<class %s>\n' "$class"
    printf '  <properties display_name="spearman" display_name_plural="spearmen"\n              %s/>\n' "$1"
    [ $# -lt 2 ] || printf '%s\n' "$2"
    printf '</class>\n'
  } > "$(put data/classes/Spearman.sc.xml)"
}

# constant KEY VALUE: data/zrConst.ini with that key's value replaced; answers its line.
constant() {
  sed "s/^$1=.*/$1=$2/" "$content/data/zrConst.ini" > "$(put data/zrConst.ini)"
  grep -n "^$1=" "$content/data/zrConst.ini" | cut -d: -f1
}

# check NAME RC LINE [GAME-ARGS...]: content check prints exactly LINE; the game exits RC and says
# LINE on standard error (a LINE given as "check:TEXT" is the checker's, "game:TEXT" the game's).
check() {
  local name="$1" rc="$2" want="$3" checkLine gameLine got
  shift 3
  checkLine="$want" gameLine="$want"
  if [[ "$want" == *"|"* ]]; then checkLine="${want%%|*}" gameLine="${want#*|}"; fi
  got="$("$zrdev" content check "$tmp/fx" 2> "$tmp/check.err")" && problem "$name: content check exited 0"
  [ "$got" = "$checkLine" ] || problem "$name: content check printed '$got' ($(cat "$tmp/check.err")), not '$checkLine'"
  local code=0
  "$zrdev" game run --data "$tmp/fx" --ticks 3 "$@" > /dev/null 2> "$tmp/game.err" || code=$?
  [ "$code" = "$rc" ] || problem "$name: the game exited $code, not $rc: $(head -5 "$tmp/game.err")"
  grep -qxF -- "$gameLine" "$tmp/game.err" || problem "$name: the game did not say '$gameLine': $(head -5 "$tmp/game.err")"
}

S=data/classes/Spearman.sc.xml

fresh; spearman 'maxhelth="160"'
check "misspelt attribute" 0 "$S:4: unknown attribute \"maxhelth\" of class Spearman (did you mean maxhealth?)"

fresh; spearman --class 'id="Spearman" parent="Military" cpp_class="CZRUnit" entity="spearman"' 'maxhealth="160"'
check "entity that does not exist" 0 \
  "$S:2: entity \"spearman\" of class Spearman names no entity (assets/entities/spearman.ent.xml); the parent's entity is used" \
  --exec 1 'Place("Spearman", Point(600, 600), 1)'

for v in -50 abc 99999999999 1e3; do
  fresh; spearman "maxhealth=\"$v\""
  case "$v" in
    -50) want="$S:4: maxhealth -50 of class Spearman is below 1" ;;
    abc) want="$S:4: maxhealth \"abc\" of class Spearman is not a whole number; read as 0" ;;
    1e3) want="$S:4: maxhealth \"1e3\" of class Spearman is not a whole number; read as 1" ;;
    *) want="$S:4: maxhealth \"$v\" of class Spearman is out of range (32 bits); read as 2147483647" ;;
  esac
  check "maxhealth $v" 0 "$want"
done

fresh; spearman --class 'id="Spearman" parent="Militery" cpp_class="CZRUnit" entity="soldier"' 'maxhealth="160"'
check "parent that does not exist" 1 "$S:2: parent class \"Militery\" of class Spearman does not exist (did you mean Military?)"

fresh; spearman 'maxhealth="160"' '  <method sig="charge" zs="data/scripts/classes/charge.zs"/>'
printf '// void, Obj this\nint run;\nrun = this.speed(2);\n' > "$(put data/scripts/classes/charge.zs)"
check "class script that does not compile" 1 \
  "data/scripts/classes/charge.zs:3:20: No matching function with name Obj::speed (method charge of class Spearman does not compile)"

fresh; spearman 'maxhealth="160"' '  <sounds walk="steps_soft">'
check "class file that is no XML" 1 "$S:6:3: mismatched tag (the class file is no well-formed XML)"

fresh; spearman 'maxhealth="160"' '  <defaultcmd target="Unit"><cmd name="atack"/></defaultcmd>'
check "order that does not exist" 0 "$S:5: unknown command \"atack\" in a default command of class Spearman, skipped (did you mean attack?)"

# A victory script that does not compile: the game does not start, since nothing could end it.
fresh
printf '// void, int player, str param\nint held;\nheld = ford + 1;\n' > "$(put data/GameScripts/hold.zs)"
sed 's/victory_condition="conquest"/victory_condition="hold"/' "$content/games/Fordvale/game.xml" \
  > "$(put games/Fordvale/game.xml)"
check "victory script that does not compile" 1 \
  "data/GameScripts/hold.zs:3:8: Unknown variable ford (a victory condition script does not compile)|data/GameScripts/hold.zs:3:8: Unknown variable ford (the victory condition script does not compile; the game cannot start)"

fresh
sed 's/victory_condition="conquest"/victory_condition="conquests"/' "$content/games/Fordvale/game.xml" \
  > "$(put games/Fordvale/game.xml)"
line="$(grep -n victory_condition "$content/games/Fordvale/game.xml" | cut -d: -f1)"
check "victory condition without a script" 1 \
  "games/Fordvale/game.xml:$line: victory_condition \"conquests\" names no script (no data/GameScripts/conquests.zs) (did you mean conquest?); the game cannot start|games/Fordvale/game.xml:$line: victory_condition \"conquests\" names no script (data/GameScripts/conquests.zs does not exist) (did you mean conquest?); the game cannot start"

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
first="$(grep -n 'class="Worker"' "$content/$objects" | head -1 | cut -d: -f1)"
sed "${first}s/class=\"Worker\"/class=\"Wroker\"/" "$content/$objects" > "$(put "$objects")"
check "map object of an unknown class" 0 "$objects:$first: unknown class \"Wroker\" (did you mean Worker?); the object is skipped"

# A class that does not exist in a map source: said at the source's line; the map is not made.
src="$content/maps/src/fordvale.txt"
line="$(grep -n '^unit 1 Soldier' "$src" | head -1 | cut -d: -f1)"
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

[ "$failures" = 0 ] || { echo "content.sh: $failures problem(s)" >&2; exit 1; }
echo "content.sh: ok"
