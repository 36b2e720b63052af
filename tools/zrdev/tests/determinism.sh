#!/usr/bin/env bash
# The demo game is deterministic end to end: a straight run and a run that saves the game at ticks
# 1, 137 and 400 print the same eight hash words at every tick (two runs agree, and saving changes
# nothing); each saved game, loaded in a fresh process and played on, prints at every later tick
# exactly what the straight run printed there; and over the run the hash words change.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "determinism.sh: $*" >&2; exit 1; }
cd "$tmp"

T=1020
# The last save comes before the hero meets the villager (a little after tick 500): the meeting opens
# a conversation that nobody answers in a headless run, and the game is not saved while one is open.
SAVES=(1 137 400)
run() { "$zrdev" game run --data "$repo/content" --ticks $T --hashes "$@"; }

run > straight || fail "the straight run failed"
[ "$(wc -l < straight)" = $T ] || fail "the straight run played $(wc -l < straight) ticks"
saving=()
for s in "${SAVES[@]}"; do saving+=(--save-at "$s" "at$s.sav"); done
run "${saving[@]}" > saving || fail "the run that saves failed"
cmp -s straight saving || fail "the run that saves went another way: $(diff straight saving | head -4)"

# The eight words and their combination; the objects' own checksum that ends each line is no
# saved state (its moves are folded into "slots", which is) and starts again at a load.
words() { sed 's/ objects [0-9a-f]*$//' "$1"; }
for s in "${SAVES[@]}"; do
  [ -s "at$s.sav" ] || fail "no game saved at tick $s"
  run --load "at$s.sav" > "loaded$s" || fail "the game saved at tick $s did not load and play"
  tail -n $((T - s)) straight | words /dev/stdin > "expected$s"
  words "loaded$s" > "got$s"
  [ "$(wc -l < "got$s")" = $((T - s)) ] || fail "loaded at tick $s, the game played $(wc -l < "got$s") ticks"
  cmp -s "got$s" "expected$s" || fail "loaded at tick $s, the game went another way: $(diff "expected$s" "got$s" | head -4)"
done

# The words that change in the demo: the objects' placements and moves, the scheduler, the path
# finder, the scripts, the exploration, the generator, and their combination, and the objects'
# own checksum; "netcmds" changes only with players' orders and "ai" stays 0 until the computer
# players exist.
changes() { grep -o " $1 [0-9a-f]\{8\}" straight | sort -u | wc -l; }
for w in slots threads pathfinder exploration scriptstate extra hash objects; do
  [ "$(changes $w)" -gt 1 ] || fail "the word $w never changed over $T ticks: $(head -n 1 straight)"
done
if grep -q " slots 00000000" straight; then fail "no object's placement reached the word slots: $(head -n 1 straight)"; fi
echo ok
