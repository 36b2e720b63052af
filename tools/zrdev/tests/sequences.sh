#!/usr/bin/env bash
# The demo map's sequences headless: without the player nothing but the opening runs and First
# waits for Aldric to be sent to Mira; with the orders that select him and right-click her, he
# walks to her and First reaches its conversation. A game saved while he walks, loaded in a fresh
# process and played on, prints the same hashes and the same sequence statuses as the straight
# run. zrdev scenario check lists the four sequences with their prerequisites.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

fail() { echo "sequences.sh: $*" >&2; exit 1; }

"$zrdev" game run --data "$repo/content" --ticks 40 --sequences > idle || fail "the idle run failed"
for line in "sequence 'First' running. [Line 12]" "sequence 'Second' waiting." "sequence 'Third' waiting." \
            "sequence 'Opening' running. [Line 27]"; do
  grep -qxF "$line" idle || fail "idle run lacks '$line': $(grep '^sequence' idle)"
done

# Aldric is object 2, Mira object 6.
printf '1 select 2\n2 default 345 509 6\n' > orders.txt
"$zrdev" game run --data "$repo/content" --ticks 40 --orders orders.txt --hashes --sequences --save-at 10 walk.sav \
  > straight || fail "the ordered run failed"
grep -qxF "sequence 'First' running. [Line 13]" straight || fail "no conversation: $(grep '^sequence' straight)"
"$zrdev" game run --data "$repo/content" --ticks 40 --load walk.sav --hashes --sequences > loaded \
  || fail "the loaded run failed"
# The objects' own checksum starts again at a load.
sed -n '/^tick 11 /,$p' straight | sed 's/ objects [0-9a-f]*$//' > want
sed 's/ objects [0-9a-f]*$//' loaded > got
cmp -s want got || fail "the loaded game went another way: $(diff want got | head)"

"$zrdev" scenario check --root "$repo/content" "$repo/content/games/Fordvale" > check 2>&1 || fail "check: $(cat check)"
for line in "map Fordvale: 4 sequence(s)" "  sequence First id 1 map: CurrentMap/Sequences/first.zs compiled" \
            "  sequence Second id 2 map: CurrentMap/Sequences/second.zs compiled" "    after First" \
            "  sequence Third id 3 map: CurrentMap/Sequences/third.zs compiled" "    after Second"; do
  grep -qxF -- "$line" check || fail "check lacks '$line': $(grep -A12 'sequence(s)' check)"
done

# A map's sequences file cut short: the game plays on without its sequences, as a player's game
# must, but says which file it could not read and why, and the run fails; the adventure check
# counts it as an error.
mkdir damaged
cp -r "$repo/content/." damaged/
seqfile=damaged/games/Fordvale/Maps/Fordvale/Sequences/sequences.xml
head -c 100 "$repo/content/games/Fordvale/Maps/Fordvale/Sequences/sequences.xml" > "$seqfile"
rc=0
"$zrdev" game run --data damaged --ticks 5 > damaged.out 2> damaged.err || rc=$?
[ "$rc" = 1 ] || fail "a damaged sequences file: exit $rc, not 1"
grep -qE "^zrdev game: the map's sequences file cannot be read \(.*\): [^ ]*Maps/Fordvale/Sequences/sequences.xml: line [0-9]+" damaged.err ||
  fail "no line naming the damaged sequences file: $(cat damaged.err)"
rc=0
"$zrdev" adv check --root "$repo/content" damaged/games/Fordvale > advcheck 2>&1 || rc=$?
[ "$rc" = 1 ] || fail "adv check of a damaged sequences file: exit $rc, not 1: $(tail -3 advcheck)"
grep -q "\[Seq\] sequences file 'CurrentMap/sequences/sequences.xml' cannot be read: " advcheck ||
  fail "adv check does not name the sequences file: $(cat advcheck)"
exit 0
