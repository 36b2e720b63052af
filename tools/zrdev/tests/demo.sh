#!/usr/bin/env bash
# The shipped demo plays by itself: over `zrdev game run --ticks 2000 --objects 1 --objects 2000`
# units walk, at least one unit of each town dies and at least one settlement changes owner.
# --objects lists every object of the tick after its tick line, one line each in handle order.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "demo.sh: $*" >&2; exit 1; }
cd "$tmp"

"$zrdev" game run --data "$repo/content" --ticks 2000 --objects 1 --objects 2000 > run 2> err \
  || fail "the run failed: $(cat err)"
[ "$(grep -c '^tick ' run)" = 2000 ] || fail "not 2000 tick lines"

# The listing of tick T: the lines between "tick T ..." and the next tick line, the objects' lines
# first, then the settlements'.
listing() { awk -v t="$1" '/^tick /{on = ($2 == t); next} on' run; }
listing 1 > first.all
listing 2000 > last.all
line='^object [0-9]+ [A-Za-z_][A-Za-z0-9_]* owner -?[0-9]+ pos -?[0-9]+ -?[0-9]+ health -?[0-9]+( experience -?[0-9]+ level -?[0-9]+ food -?[0-9]+)? queued [0-9]+ command [^ ]+$'
settlement='^settlement [0-9]+ gold -?[0-9]+ food -?[0-9]+ population -?[0-9]+$'
for f in first last; do
  grep '^object ' "$f.all" > "$f" || fail "$f: no object listed"
  grep '^settlement ' "$f.all" > "$f.settlements" || fail "$f: no settlement listed"
  [ "$(cat "$f" "$f.settlements")" = "$(cat "$f.all")" ] || fail "$f: the settlements are not after the objects"
  bad="$(grep -Ev "$line" "$f" || true)"
  [ -z "$bad" ] || fail "$f: lines out of format: $bad"
  bad="$(grep -Ev "$settlement" "$f.settlements" || true)"
  [ -z "$bad" ] || fail "$f: settlement lines out of format: $bad"
  for g in "$f" "$f.settlements"; do
    sort -n -k2,2 -c "$g" 2> /dev/null || fail "$g: not in handle order"
  done
  [ "$(cut -d' ' -f2 "$f.all" | sort -u | wc -l)" = "$(wc -l < "$f.all")" ] || fail "$f: a handle twice"
done
# Nothing is listed but the game's objects: tick 1 holds the map's 27.
[ "$(wc -l < first)" = 27 ] || fail "tick 1 lists $(wc -l < first) objects, not 27: $(cat first)"

# handle -> "owner x y" at both ticks.
join -j1 <(awk '{print $2, $5, $7, $8}' first | sort -k1,1) <(awk '{print $2, $5, $7, $8}' last | sort -k1,1) > both
awk '$3 != $6 || $4 != $7 {moved = 1} END {exit !moved}' both || fail "nothing moved: $(cat both)"
awk '$2 != $5 {changed = 1} END {exit !changed}' both || fail "no object changed owner"
grep -Eq ' (GTownhall|RTownhall|GVillage) ' first || fail "no settlement centre listed"
for centre in GTownhall RTownhall GVillage; do
  h="$(awk -v c="$centre" '$3 == c {print $2}' first)"
  [ -n "$h" ] || continue
  a="$(awk -v h="$h" '$2 == h {print $5}' first)"
  b="$(awk -v h="$h" '$2 == h {print $5}' last)"
  if [ -n "$b" ] && [ "$a" != "$b" ]; then captured=1; fi
done
[ "${captured:-0}" = 1 ] || fail "no settlement changed owner: $(grep -E 'Townhall|Village' last)"

# A unit of each town (players 1 and 2) listed at tick 1 is gone (or has no health) at tick 2000.
for owner in 1 2; do
  died=0
  for h in $(awk -v o="$owner" '$5 == o && $3 ~ /^(Soldier|Archer|Worker)$/ {print $2}' first); do
    health="$(awk -v h="$h" '$2 == h {print $10}' last)"
    if [ -z "$health" ] || [ "$health" -le 0 ]; then died=1; fi
  done
  [ "$died" = 1 ] || fail "no unit of player $owner died"
done

# The victory script decides: once Redcliff's side holds no units and no settlement, it has lost,
# Greenholm's side is the last one standing and the game time stands still.
cp -r "$repo/content" data
cat > data/games/Fordvale/Maps/Fordvale/Sequences/opening.zs <<'ZS'
ClassPlayerObjs("Unit", 2).Erase();
GetSettlement("Redcliff").SetPlayer(1);
ZS
"$zrdev" game run --data data --ticks 80 > decided 2> err || fail "the decided run failed: $(cat err)"
last="$(tail -n 1 decided | cut -d' ' -f4)"
[ "$(grep -c " time $last\$" decided)" -gt 20 ] || fail "the game time went on: $(tail -n 3 decided)"
[ "$last" -le 4000 ] || fail "decided late: $(tail -n 1 decided)"

# --objects needs a tick number.
for bad in "--objects 0" "--objects x" "--objects"; do
  set +e
  # shellcheck disable=SC2086
  "$zrdev" game run --data "$repo/content" --ticks 3 $bad > out 2> err2
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "'$bad' exited $rc, not 2"
done
exit 0
