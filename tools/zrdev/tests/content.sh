#!/usr/bin/env bash
# Mistakes in the content, each said on one line that names the file, the line (and column) and
# what is wrong. A table of small fixtures, each the demo content with one mistake: zrdev content
# check prints exactly that line (and exits 1), and the game (zrdev game run) prints it too and
# exits 1 where it cannot run as written, 0 where it reads past the mistake. The shipped content
# checks clean. This half: classes, their scripts and victory scripts; content_values.sh holds
# the constants, maps and statements.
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

. "$repo/tools/zrdev/tests/lib/content_fixtures.sh"

# The shipped content: nothing to say.
out="$("$zrdev" content check "$content" 2>&1)" || problem "the shipped content does not check clean: $out"
[ -z "$out" ] || problem "the shipped content: $out"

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

[ "$failures" = 0 ] || { echo "content.sh: $failures problem(s)" >&2; exit 1; }
echo "content.sh: ok"
