# Sourced by the war table of the computer player (ai_war*.sh): computer against computer, every
# game of the table is won within 24000 ticks (an hour of game time). Needs $zrdev (the tool) and
# $repo (the repository); makes $tmp (removed at the end) with a copy of the content as the
# current folder, and gives the checks below. The table is split over several scripts so that
# each stays well inside ctest's time limit with the sanitizer build on a busy machine.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$(basename "$0"): $*" >&2; exit 1; }
cp -r "$repo/content" "$tmp/content"
cd "$tmp/content"
ticks=24000

# The result line of a run: "player P won K" for the winner and its tick, checked against the
# loser's line.
winner() {
  local out="$1" what="$2"
  local won lost
  won="$(grep -E '^player [12] won at tick [0-9]+$' "$out" || true)"
  lost="$(grep -E '^player [12] lost at tick [0-9]+$' "$out" || true)"
  [ "$(echo "$won" | grep -c .)" = 1 ] || fail "$what: no single winner: $(grep -v '^tick' "$out" | head -5)"
  [ "${won##* }" = "${lost##* }" ] || fail "$what: won and lost at other ticks: $won / $lost"
  echo "${won% at tick*} ${won##* }"
}

# Settings with another seed of the game's synchronised generator (which the map generator draws
# from too).
seeded() { sed "s/syncseed=\"111\"/syncseed=\"$1\"/" data/ai-vs-ai.xml > "$tmp/seed$1.xml"; echo "$tmp/seed$1.xml"; }

# A game that a save at its middle continues: WHAT, the first run's output, its last tick, then
# the run's arguments. The tick lines after the save match, and so does the end.
saved_goes_on() {
  local what="$1" first="$2" end="$3"
  shift 3
  local half=$((end / 2 > 1 ? end / 2 : 1))
  "$zrdev" game run "$@" --ticks "$half" --save-at "$half" "$tmp/half.sav" > /dev/null 2> "$tmp/save.err" \
    || fail "$what: the save failed: $(tail -3 "$tmp/save.err")"
  "$zrdev" game run --load "$tmp/half.sav" --ticks "$ticks" --hashes > "$tmp/loaded" 2> "$tmp/load.err" \
    || fail "$what: the load failed: $(tail -3 "$tmp/load.err")"
  diff <(awk -v h="$half" '$1 == "tick" && $2 > h' "$first" | sed 's/ objects [0-9a-f]*$//') \
    <(awk -v h="$half" '$1 == "tick" && $2 > h' "$tmp/loaded" | sed 's/ objects [0-9a-f]*$//') > /dev/null \
    || fail "$what: the game loaded at tick $half goes on otherwise"
  [ "$(winner "$tmp/loaded" "$what loaded")" = "$(winner "$first" "$what")" ] || fail "$what: the loaded game ends otherwise"
}

# One template's rows of the random-map table: each size x seed x peoples (player 1 first); the
# output of the first row is left in $tmp/rm1.
random_rows() {
  local template="$1" size seed peoples n=0 what
  for size in 8192 16384; do
    for seed in 111 5; do
      for peoples in 0,1 1,0; do
        n=$((n + 1))
        what="$template $size seed $seed peoples $peoples"
        "$zrdev" game run --settings "$(seeded "$seed")" --random-map "data/RandomMap/$template.rm.xml,$size" \
          --peoples "$peoples" --ticks "$ticks" --hashes > "$tmp/rm$n" 2> "$tmp/rm.err" \
          || fail "$what: the game failed: $(tail -3 "$tmp/rm.err")"
        echo "$what: $(winner "$tmp/rm$n" "$what")"
      done
    done
  done
}
