#!/usr/bin/env bash
# Eight computer players of the demo's default scripts (Normal: a round every 12 s, tick 80) on a
# generated Continent map: their first rounds come early by eighths of the period (10 ticks each)
# as many as the three low bits of the player's number less one read backwards, so the train
# orders of their first rounds are written on eight different ticks, never two players' on one.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "ai_rounds.sh: $*" >&2; exit 1; }

cd "$repo/content"
{
  echo '<settings>'
  echo '  <game name="games/Fordvale" type="single"/>'
  echo '  <settings syncseed="111" normseed="22"/>'
  for p in 1 2 3 4 5 6 7 8; do echo "  <player id=\"$p\" ai=\"default\" difficulty=\"2\"/>"; done
  echo '  <thisplayer id="1"/>'
  echo '</settings>'
} > "$tmp/eight.xml"
# Every tick writes its number on the trace, so each train order's line follows the tick it was
# written in.
marks=()
for t in $(seq 1 100); do marks+=(--exec "$t" "Write(\"tick $t\\n\")"); done
"$zrdev" game run --settings "$tmp/eight.xml" --random-map data/RandomMap/Continent.rm.xml,16384 --ticks 100 --trace \
  "${marks[@]}" > /dev/null 2> "$tmp/err" || fail "the game failed: $(tail -3 "$tmp/err")"
# "TICK PLAYER" for each first train order.
awk '/^trace: tick [0-9]+$/ { t = $3; next }
     /^trace: AI [0-9]+: ordered / { p = $3; sub(":", "", p); if (!(p in seen)) { seen[p] = 1; print t, p } }' \
  "$tmp/err" > "$tmp/orders"
[ "$(wc -l < "$tmp/orders")" -ge 6 ] || fail "too few players ordered: $(cat "$tmp/orders")"
dup="$(cut -d' ' -f1 "$tmp/orders" | sort | uniq -d)"
[ -z "$dup" ] || fail "several players' rounds on tick $dup: $(cat "$tmp/orders")"
# Player N's first order comes in the tick of its round: 80 less 10 for each eighth it is early.
while read -r t p; do
  n=$((p - 1))
  early=$(((n & 1) * 4 + (n >> 1 & 1) * 2 + (n >> 2 & 1)))
  [ "$(((t + 10 * early) / 10))" = 8 ] || fail "player $p ordered at tick $t: $(cat "$tmp/orders")"
done < "$tmp/orders"
echo "ai_rounds.sh: ok"
