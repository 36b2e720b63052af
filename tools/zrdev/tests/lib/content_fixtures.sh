# Helpers of the content mistakes' table (content.sh, content_values.sh), sourced after setting
# zrdev (the tool), content (the shipped content folder) and tmp (a scratch folder), and defining
# problem (which says a failure and counts it).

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

