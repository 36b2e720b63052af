#!/usr/bin/env bash
# Replays and saved games from the outside: a demo run with an order file records its replay,
# and `zrdev replay play` prints exactly the recording run's tick lines, hashes included; a saved
# game and a missing file are refused (other builds and folders outside the data: session tests);
# `zrdev save info` prints a saved game's header, settings and desynchronisation text. The victory
# script ends the demo once a side holds none of its town halls.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "replay.sh: $*" >&2; exit 1; }
cd "$tmp"

# Greenholm's guard (its hero, two soldiers and its archer) sets out for Redcliff's town hall.
cat > attack.txt <<'ORDERS'
2 select 2 7 8 9
3 default 1600 448 33
ORDERS
T=300
"$zrdev" game run --data "$repo/content" --ticks $T --hashes --orders attack.txt --replay demo.rpl > recorded 2> err \
  || fail "the recording run failed: $(cat err)"
[ -s demo.rpl ] || fail "no replay written"
[ "$(grep -c '^tick ' recorded)" = $T ] || fail "not $T ticks recorded"
# The orders ran: the command hash turned.
grep -q "netcmds 00000000" <(tail -n 1 recorded) && fail "the orders did not run: $(tail -n 1 recorded)"
"$zrdev" replay play --data "$repo/content" --hashes demo.rpl > played 2> err || fail "the replay failed: $(cat err)"
cmp -s recorded played || fail "the replay went another way: $(diff recorded played | head -4)"
# Without orders too (a replay with no records plays the game from its settings alone).
"$zrdev" game run --data "$repo/content" --ticks 20 --hashes --replay quiet.rpl > quiet 2> err || fail "$(cat err)"
"$zrdev" replay play --data "$repo/content" --hashes quiet.rpl > quiet-played 2> err || fail "$(cat err)"
cmp -s quiet quiet-played || fail "the empty replay went another way: $(diff quiet quiet-played | head -4)"

refused() {  # refused FILE WHAT: replay play must fail with INVALIDFORMAT and print no tick
  set +e
  "$zrdev" replay play --data "$repo/content" "$1" > out 2> err
  local rc=$?
  set -e
  [ "$rc" -eq 1 ] && [ ! -s out ] || fail "$2: exit $rc, $(head -c 300 out) $(cat err)"
  grep -q "INVALIDFORMAT" err || fail "$2: $(cat err)"
}
"$zrdev" game run --data "$repo/content" --ticks 10 --save-at 5 half.sav > /dev/null || fail "the save run failed"
refused half.sav "a saved game"
"$zrdev" replay play --data "$repo/content" no-such.rpl > out 2> err && fail "a missing replay played"

# save info: header, settings and the dump of the loaded game.
"$zrdev" save info --data "$repo/content" half.sav > info 2> err || fail "save info failed: $(cat err)"
for section in "\[HEADER\]" "version = 128" "gametype = 2" "\[SETTINGS\]" "gamepath = games/Fordvale" "\[SEEDS\]" \
               "cmdidseed = " "syncseed = " "\[HASHES\]" "\[GAMETIME\]"; do
  grep -q "$section" info || fail "save info lacks $section: $(head -30 info)"
done
set +e
"$zrdev" save info --data "$repo/content" demo.rpl > out 2> err
rc=$?
set -e
[ "$rc" -eq 1 ] && grep -q "INVALIDFORMAT" err || fail "save info of a replay: exit $rc, $(cat err)"

# The victory script: Redcliff's town hall handed to Greenholm ends Redcliff's game; Greenholm,
# the last side standing, wins; the game time stands still.
cp -r "$repo/content" data
cat > data/games/Fordvale/Maps/Fordvale/Sequences/opening.zs <<'ZS'
GetSettlement("Redcliff").SetPlayer(1);
ZS
"$zrdev" game run --data data --ticks 80 > decided 2> err || fail "the decided run failed: $(cat err)"
grep -q "^player 2 lost at tick [0-9]*$" decided || fail "player 2 did not lose: $(grep -v '^tick' decided)"
grep -q "^player 1 won at tick [0-9]*$" decided || fail "player 1 did not win: $(grep -v '^tick' decided)"
last="$(grep '^tick' decided | tail -n 1 | cut -d' ' -f4)"
[ "$(grep -c " time $last\$" decided)" -gt 20 ] || fail "the game time went on: $(tail -n 3 decided)"

# A right click picks the order by its target: another side's unit is fought, its gate stormed,
# while one's own unit or town hall is only walked to. Columns: selected handle, target point and
# handle, the order the selected one then carries out.
while read -r who x y target want; do
  printf '2 select %s\n3 default %s %s %s\n' "$who" "$x" "$y" "$target" > pick.txt
  "$zrdev" game run --data "$repo/content" --ticks 6 --orders pick.txt --objects 6 > picked 2> err || fail "$(cat err)"
  got="$(awk -v h="$who" '$1 == "object" && $2 == h {print $NF}' picked)"
  [ "$got" = "$want" ] || fail "a right click of $who on $target gives '$got', not '$want'"
done <<'PICKS'
9 1440 540 10 attack
9 390 530 5 walk
7 1248 512 38 ai_attack_gate
7 448 448 18 walk
PICKS

# Orders decide it: Greenholm's guard stands by Redcliff's town hall (Redcliff's own units gone, no
# computer player for it) and a right click on the hall sends it to take the town: the hero and the
# archer wear the hall down to its capture health, the town changes hands, Redcliff loses and
# Greenholm wins; the game time stands still, and the replay of the run goes the same way.
rm -rf staged
cp -r "$repo/content" staged
sed -i 's| ai="default" difficulty="2"||' staged/data/settings.xml
grep -q 'ai=' staged/data/settings.xml && fail "the computer player of the staged game is still there"
cat > staged/games/Fordvale/Maps/Fordvale/Sequences/opening.zs <<'ZS'
ClassPlayerObjs("Unit", 2).Erase();
Aldric.NearestObj(Point(0, 0)).SetPos(Point(1760, 520));
ClassPlayerObjs("Soldier", 1).NearestObj(Point(560, 540)).SetPos(Point(1760, 460));
ClassPlayerObjs("Soldier", 1).NearestObj(Point(620, 540)).SetPos(Point(1800, 500));
ClassPlayerObjs("Archer", 1).NearestObj(Point(560, 600)).SetPos(Point(1820, 560));
ZS
cat > hall.txt <<'ORDERS'
2 select 2 7 8 9
3 default 1600 448 33
ORDERS
"$zrdev" game run --data staged --ticks 600 --hashes --orders hall.txt --replay hall.rpl --objects 600 > won 2> err \
  || fail "the ordered run failed: $(cat err)"
grep -q "^player 2 lost at tick [0-9]*$" won || fail "player 2 did not lose: $(grep -v '^tick' won | head)"
grep -q "^player 1 won at tick [0-9]*$" won || fail "player 1 did not win: $(grep -v '^tick' won | head)"
grep -Eq '^object 33 RTownhall owner 1 ' won || fail "the town hall did not change hands: $(grep RTownhall won)"
last="$(grep '^tick' won | tail -n 1 | cut -d' ' -f4)"
[ "$(grep -c "^tick .* time $last " won)" -gt 20 ] || fail "the game time went on: $(grep '^tick' won | tail -n 3)"
# The replay plays to the game time the recording reached, where the game was decided.
"$zrdev" replay play --data staged --hashes hall.rpl > won-played 2> err || fail "the replay failed: $(cat err)"
grep -q "^player 1 won at tick [0-9]*$" won-played || fail "the replay did not decide: $(tail -n 2 won-played)"
cmp -s <(head -n "$(wc -l < won-played)" won) won-played \
  || fail "the replay of the ordered run went another way: $(diff won won-played | head -4)"

echo ok
