#!/usr/bin/env bash
# zrdev ai map runs the computer players' map analysis on the demo map: its land and sea areas,
# its GAIKAs (one per settlement, free ones for the rest) and the catapult spots of its towns,
# and draws the GAIKAs into a BMP.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "ai.sh: $*" >&2; exit 1; }

map="$repo/content/games/Fordvale/Maps/Fordvale"
"$zrdev" ai map --root "$repo/content" "$map" --picture "$tmp/gaikas.bmp" > "$tmp/out" 2> "$tmp/err" \
  || fail "ai map failed: $(cat "$tmp/out" "$tmp/err")"
grep -qx 'slots 16 x 16' "$tmp/out" || fail "slot grid: $(head -1 "$tmp/out")"
grep -q '^lsa 1 ' "$tmp/out" || fail "no area: $(cat "$tmp/out")"
# Every settlement of the demo grows a GAIKA of its own.
for s in 0 1 2; do
  grep -Eq "^settlement $s \"[A-Za-z]+\" gaika [1-9][0-9]* spots [0-9]+$" "$tmp/out" || fail "settlement $s: $(cat "$tmp/out")"
done
grep -Eq '^gaika [0-9]+ lsa [0-9]+ box [0-9,-]+ centre [0-9-]+,[0-9-]+ coverage [0-9]+ settlement 0 adj ' "$tmp/out" \
  || fail "no GAIKA of settlement 0: $(cat "$tmp/out")"
grep -qx 'picture 256 x 256 written to '"$tmp/gaikas.bmp" "$tmp/out" || fail "no picture line: $(tail -1 "$tmp/out")"
[ "$(head -c 2 "$tmp/gaikas.bmp")" = BM ] || fail "the picture is no BMP"
# Twice the same: the analysis is deterministic.
"$zrdev" ai map --root "$repo/content" "$map" > "$tmp/again" 2> /dev/null || fail "second run failed"
diff <(grep -v '^picture' "$tmp/out") "$tmp/again" > /dev/null || fail "the analysis differs between runs"

# A folder that holds no map, and a usage mistake.
if "$zrdev" ai map --root "$repo/content" "$tmp/none" > /dev/null 2> "$tmp/err"; then fail "a missing map loaded"; fi
[ -s "$tmp/err" ] || fail "no failure message"
set +e
"$zrdev" ai > /dev/null 2>&1
[ $? = 2 ] || fail "usage mistake did not exit 2"
set -e

# zrdev ai run: a script of computer player 2 on the demo game, with its trace, the console and
# the player's AI state.
cat > "$tmp/probe.zs" <<'ZS'
// void
Write("probe of player " + AIGetPlayer() + ": TrainEvery " + AIVar(AIGetPlayer(), TrainEvery) + "\n");
AIO_Train(0, "Soldier", 2, 7);
ZS
"$zrdev" ai run --root "$repo/content" --player 2 --ticks 40 "$tmp/probe.zs" > "$tmp/run" 2> "$tmp/err" \
  || fail "ai run failed: $(cat "$tmp/run" "$tmp/err")"
grep -qx 'trace: probe of player 2: TrainEvery 12000' "$tmp/run" || fail "no probe line: $(cat "$tmp/run")"
grep -qx 'trace: AI 2: Main.zs starts, batch 1 every 12000 ms' "$tmp/run" || fail "Main.zs did not start: $(cat "$tmp/run")"
grep -qx 'trace: AI 2: ordered 2 Soldier of 2 at settlement 1' "$tmp/run" || fail "the train order did not run: $(cat "$tmp/run")"
grep -q '^console: ' "$tmp/run" || fail "no console: $(cat "$tmp/run")"
grep -qx 'player 2 profile "default" difficulty 2 slots [0-9]*' "$tmp/run" || fail "no state: $(cat "$tmp/run")"
grep -qx 'var TrainRounds = 3' "$tmp/run" || fail "no variables: $(cat "$tmp/run")"
grep -q '^laikas 0:0 ' "$tmp/run" || fail "no LAIKAs: $(cat "$tmp/run")"
# The unit tactics on the demo at its start: player 2's first soldier stands alone in its GAIKA
# (no target), is run by its computer player, and is the only own strength on its spot; the map
# holds both armies; a missing group weighs nothing; nobody needs training yet; there is no
# teleport to take and no ship to carry anyone.
cat > "$tmp/tactics.zs" <<'ZS'
// void
ObjList l;
Query q;
Obj u;
Obj t;
int own;
int ally;
int enemy;
q = ClassPlayerObjs("Military", AIGetPlayer());
l = q.GetObjList;
u = l[0];
t = u.AsUnit().BestTargetInGAIKA;
if (t.IsValid) Write("tactics: target found\n"); else Write("tactics: no target\n");
if (u.AsUnit().AI) Write("tactics: run by the AI\n");
Eval(AIGetPlayer(), u.pos, 0, own, ally, enemy);
Write("tactics: on the spot own " + own + " ally " + ally + " enemy " + enemy + "\n");
Eval(AIGetPlayer(), u.pos, 40000, own, ally, enemy);
Write("tactics: everywhere own " + own + " ally " + ally + " enemy " + enemy + "\n");
Write("tactics: group " + EvalGroup("no such group") + "\n");
if (!NeedTraining(AIGetPlayer())) Write("tactics: no training needed\n");
t = FindTeleport(AIGetPlayer(), u.pos, Point(u.pos.x + 900, u.pos.y + 1200));
if (!t.IsValid) Write("tactics: no teleport\n");
t = PrepareAiTransportShip(1, 2, AIGetPlayer(), "probe", Point(1, 2));
if (!t.IsValid) Write("tactics: no ship across\n");
if (!u.AsUnit().GetSquad.TakeNearbyItems(5000)) Write("tactics: a soldier leads, no items taken\n");
ZS
"$zrdev" ai run --root "$repo/content" --player 2 --ticks 40 "$tmp/tactics.zs" > "$tmp/tac" 2> "$tmp/err" \
  || fail "ai run of the tactics failed: $(cat "$tmp/tac" "$tmp/err")"
grep -qx 'trace: tactics: no target' "$tmp/tac" || fail "a lone unit found a target: $(cat "$tmp/tac")"
grep -qx 'trace: tactics: run by the AI' "$tmp/tac" || fail "Unit::AI: $(cat "$tmp/tac")"
grep -Eqx 'trace: tactics: on the spot own [1-9][0-9]* ally 0 enemy 0' "$tmp/tac" || fail "Eval on the spot: $(cat "$tmp/tac")"
grep -Eqx 'trace: tactics: everywhere own [1-9][0-9]* ally 0 enemy [1-9][0-9]*' "$tmp/tac" || fail "Eval of the map: $(cat "$tmp/tac")"
grep -qx 'trace: tactics: group 0' "$tmp/tac" || fail "EvalGroup: $(cat "$tmp/tac")"
grep -qx 'trace: tactics: no training needed' "$tmp/tac" || fail "NeedTraining: $(cat "$tmp/tac")"
grep -qx 'trace: tactics: no teleport' "$tmp/tac" || fail "FindTeleport: $(cat "$tmp/tac")"
# The demo map's two land areas touch no water: no ship carries anyone between them.
grep -qx 'trace: tactics: no ship across' "$tmp/tac" || fail "PrepareAiTransportShip: $(cat "$tmp/tac")"
grep -qx 'trace: tactics: a soldier leads, no items taken' "$tmp/tac" || fail "TakeNearbyItems: $(cat "$tmp/tac")"
# A script that does not compile is named.
printf '// void\nthis is no script\n' > "$tmp/bad.zs"
if "$zrdev" ai run --root "$repo/content" --player 2 --ticks 5 "$tmp/bad.zs" > /dev/null 2> "$tmp/err"; then
  fail "a broken script ran"
fi
grep -q 'does not compile' "$tmp/err" || fail "no compile message: $(cat "$tmp/err")"
set +e
"$zrdev" ai run --root "$repo/content" "$tmp/probe.zs" > /dev/null 2>&1
[ $? = 2 ] || fail "ai run without --player did not exit 2"
set -e

# (ai_demo.sh plays the demo's whole games.)
cd "$repo/content"
# The armies at tick 300, before the game ends: per player its totals, classes and live squads
# (up to ten members each, the worker in a civil squad of its own), and the GAIKAs' squad lists.
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks 300 --ai-report > "$tmp/r" 2> /dev/null || fail "ai-report run failed"
# (The war reaches the towns, so a worker may fall; the food wagons the computer players send
# after their squads count as civil.)
grep -Eqx 'army 1 military [1-9][0-9]* eval [1-9][0-9]* civil [0-9]+ eval [0-9]+' "$tmp/r" || fail "no army of player 1: $(cat "$tmp/r")"
grep -Eqx 'army 2 military [1-9][0-9]* eval [1-9][0-9]* civil [1-9][0-9]* eval [1-9][0-9]*' "$tmp/r" || fail "no army of player 2: $(cat "$tmp/r")"
grep -Eqx '  class Trader [1-9][0-9]*' "$tmp/r" || fail "no food wagon: $(cat "$tmp/r")"
grep -Eqx '  class Worker [01]' "$tmp/r" || fail "no worker counted: $(cat "$tmp/r")"
grep -Eq '^  squad [0-9]+ eval [1-9][0-9]* members ([1-9]|10) GAIKAIn [0-9]+ DestGAIKA [0-9]+ order -?[0-9]+ state [A-Z_]+$' "$tmp/r" \
  || fail "no squad lines: $(cat "$tmp/r")"
# The squads sent set out at once and meet the enemy, so their orders show early in the game.
"$zrdev" game run --settings data/ai-vs-ai.xml --ticks 400 --ai-report > "$tmp/r400" 2> /dev/null || fail "early ai-report run failed"
grep -Eq '^  send-order [0-9]+ squad [0-9]+ gaika [1-9][0-9]* priority [0-9]+$' "$tmp/r400" || fail "no send order: $(cat "$tmp/r400")"
if grep -Eq 'members (1[1-9]|[2-9][0-9]|[0-9]{3,})' "$tmp/r"; then fail "a squad of more than ten: $(cat "$tmp/r")"; fi
grep -Eq '^gaika [1-9][0-9]* squads( [0-9]+)+$' "$tmp/r" || fail "no GAIKA squad list: $(cat "$tmp/r")"
# zrdev ai run with the economy and control natives: player 1's script stops player 2's computer
# player and hands the slot to the raider profile mid-game, reads its own town's defences and
# books, and asks for a script without a name (both failure lines, -1).
cd "$repo"
cat > "$tmp/handover.zs" <<'ZS'
// void
Settlement own;
int gold;
int food;
Sleep(3000);
AIStop(2);
Write("player 2 stopped\n");
Sleep(1000);
AIStart(2, "raider");
Write("player 2 handed over\n");
own = NearestStronghold(Point(0, 0), AIGetPlayer());
Write("own " + SetToIdx(own) + " defences " + own.EvalDefences + " towers " + own.NumTowers + " gates " + own.NumGates + "\n");
if (GetCmdCost("Sharpen Blades", gold, food)) Write("blades cost " + gold + "\n");
Sleep(10000);
if (IsResearched(own, "Sharpen Blades")) Write("researched, tech spent " + own.GoldSpentOnTech + "\n");
Write("cannot run: " + AIRun("") + "\n");
if (own.EconomyScript == ES_GROW && own.GetEconomyScript(AIGetPlayer()) == ES_GROW) Write("economy ES_GROW\n");
ZS
"$zrdev" ai run --root "$repo/content" --player 1 --ticks 200 "$tmp/handover.zs" > "$tmp/hand" 2> "$tmp/err" \
  || fail "ai run of the hand-over failed: $(cat "$tmp/hand" "$tmp/err")"
grep -qx 'trace: player 2 stopped' "$tmp/hand" || fail "no stop: $(cat "$tmp/hand")"
# The raider's Main.zs starts after the hand-over, and only then.
awk '/^trace: player 2 handed over$/ { h = 1 } /^trace: AI 2: raider Main.zs starts/ { if (h) ok = 1 } END { exit !ok }' "$tmp/hand" \
  || fail "the raider did not take player 2 over: $(cat "$tmp/hand")"
grep -qx 'trace: own 0 defences 5000 towers 1 gates 1' "$tmp/hand" || fail "no defences: $(cat "$tmp/hand")"
grep -qx 'trace: blades cost 200' "$tmp/hand" || fail "no cost: $(cat "$tmp/hand")"
grep -qx 'trace: researched, tech spent 200' "$tmp/hand" || fail "no research: $(cat "$tmp/hand")"
grep -qx 'trace: cannot run: -1' "$tmp/hand" || fail "AIRun(\"\") did not answer -1: $(cat "$tmp/hand")"
grep -qx "console: Cannot run '' script" "$tmp/hand" || fail "no console line: $(cat "$tmp/hand")"
grep -qx 'trace: economy ES_GROW' "$tmp/hand" || fail "the town runs no economy script: $(cat "$tmp/hand")"

# The demo's economy on ai-vs-ai: each computer player's barracks sharpen the blades (a player
# upgrade, "researched" in the environment store) and are upgraded to level 1, and the books hold
# the gold spent on technology and the army.
cd "$repo/content"
grep -qx 'env /Fordvale/Player1/SharpBlades = "researched"' "$tmp/r" || fail "no research of player 1: $(cat "$tmp/r")"
grep -qx 'env /Fordvale/Player2/SharpBlades = "researched"' "$tmp/r" || fail "no research of player 2: $(cat "$tmp/r")"
grep -Eq '^env /Fordvale/Settlement[0-9]+/Bld[0-9]+/Level = "1"$' "$tmp/r" || fail "no barracks upgraded: $(cat "$tmp/r")"
# The army's share holds its soldiers (60 gold each) and the upgrade (150); half of what it got since
# the upgrade is put aside for the next one.
grep -Eq '^economy 1 player 2 gold [0-9]+ food [0-9]+ army [1-9][0-9]* tech 200 reserve [0-9]+$' "$tmp/r" || fail "no books: $(cat "$tmp/r")"

# The debugging aids print on the console: every squad of player 2, its AI variables (those of a
# prefix too), its army and its computer player; state and strategy names.
cat > "$tmp/dump.zs" <<'ZS'
// void
int i;
Sleep(90000);
for (i = 1; i < NumSquads(2); i += 1) GetSquad(2, i).Dump;
AIV(2);
AIV(2, "TrainE");
DbgArmy(2);
DbgAI(2);
DbgAI(17);
Write(SS_STR(-3) + " " + GS_STR(GS_HOLD) + " " + LsaStr(1) + "\n");
ZS
"$zrdev" ai run --root "$repo/content" --player 2 --ticks 800 "$tmp/dump.zs" > "$tmp/dump" 2> "$tmp/err" \
  || fail "dump run failed: $(cat "$tmp/dump" "$tmp/err")"
grep -Eq '^console: Squad [0-9]+\(2\)\[[1-9][0-9]*/[1-9][0-9]*\], SrcGAIKA: [0-9]+, GAIKAIn [0-9]+, DestGAIKA [0-9]+, AIOrderDest [0-9]+, State SS_[A-Z]+, Flags: [0-9a-f]{4}, Strat: .+$' "$tmp/dump" \
  || fail "no squad dump: $(cat "$tmp/dump")"
grep -qx 'console: AIVars for player 2 (\*):' "$tmp/dump" || fail "no AIV: $(cat "$tmp/dump")"
grep -qx 'console: AIVars for player 2 (TrainE\*):' "$tmp/dump" || fail "no AIV with a prefix: $(cat "$tmp/dump")"
grep -qx 'console:   TrainEvery = 12000' "$tmp/dump" || fail "no variable line: $(cat "$tmp/dump")"
grep -qx 'console: Player 2 Army: ' "$tmp/dump" || fail "no army: $(cat "$tmp/dump")"
grep -qx 'console: Player 2 AI: "default", difficulty: 2' "$tmp/dump" || fail "no DbgAI: $(cat "$tmp/dump")"
grep -qx 'console: No AI for player 17' "$tmp/dump" || fail "no DbgAI for a missing player: $(cat "$tmp/dump")"
grep -qx 'trace: SS_IDLE GS_HOLD ground' "$tmp/dump" || fail "names: $(cat "$tmp/dump")"
# The computer player ranks its GAIKAs at its start (CalcGAIKAPriority.zs through GAIKA::SetPriority):
# the GAIKA nearest the enemy's town first, every one ranked.
cat > "$tmp/prio.zs" <<'ZS'
// void
int i;
GAIKA g;
Sleep(2000);
for (i = 1; i < GAIKACount(); i += 1) {
  g = GetGAIKA(i);
  Write("gaika " + i + " priority " + g.GetPriority(2) + "\n");
}
ZS
"$zrdev" ai run --root "$repo/content" --player 2 --ticks 100 "$tmp/prio.zs" > "$tmp/prio" 2> "$tmp/err" \
  || fail "priority run failed: $(cat "$tmp/prio" "$tmp/err")"
grep -E '^trace: gaika [0-9]+ priority ' "$tmp/prio" | awk '{print $5}' > "$tmp/prios"
[ -s "$tmp/prios" ] || fail "no GAIKA priorities: $(cat "$tmp/prio")"
if grep -qx 0 "$tmp/prios"; then fail "a GAIKA left unranked: $(cat "$tmp/prio")"; fi
[ "$(head -n 1 "$tmp/prios")" = "$(sort -rn "$tmp/prios" | head -n 1)" ] || fail "the GAIKA nearest the enemy is not first: $(cat "$tmp/prio")"
# A computer player's script that holds a GAIKA and a squad in its variables across a Sleep is
# saved with the game and loads again (their values are numbers the saved code may store through
# the int's "=").
cp -r "$repo/content" "$tmp/held"
sed -i 's/^Settlement set;$/Settlement set;\nGAIKA heldG;\nSquad heldS;/; s|^// Its soldiers may train|heldG = GetGAIKA(1);\nheldS = GetSquad(me, 1);\n// Its soldiers may train|' "$tmp/held/data/ai/Main.zs"
grep -q '^heldG = GetGAIKA(1);$' "$tmp/held/data/ai/Main.zs" || fail "the held-values script was not made"
"$zrdev" game run --data "$tmp/held" --ticks 300 --save-at 100 "$tmp/held.sav" > /dev/null 2> "$tmp/err" \
  || fail "the held-values game did not save: $(cat "$tmp/err")"
"$zrdev" game run --data "$tmp/held" --ticks 300 --load "$tmp/held.sav" > /dev/null 2> "$tmp/err" \
  || fail "a saved script holding a GAIKA and a squad did not load: $(cat "$tmp/err")"
# A computer player's script that keeps a squad list across a wait keeps it across a save and load
# too: the same squads, the cursor where it stood.
cp -r "$repo/content" "$tmp/kept"
cat > "$tmp/kept/data/ai/Main.zs" <<'ZS'
// void
SquadList kept;
ObjList l;
str ids;
int i;
int n;
Sleep(1000);
l = ClassPlayerObjs("Military", AIGetPlayer()).GetObjList;
Squadize(l, kept, SS_GATHER);
for (i = 1; i < NumSquads(AIGetPlayer()); i += 1) kept.Add(GetSquad(AIGetPlayer(), i));
kept.Next;
Sleep(10000);
// The size counts from the cursor's place (0 at the end).
n = kept.Size;
ids = "";
for (; !kept.EOL; kept.Next) ids = ids + " " + kept.Cur.No;
Write("kept " + n + ":" + ids + "\n");
for (;;) Sleep(100000);
ZS
"$zrdev" game run --data "$tmp/kept" --ticks 300 --trace > /dev/null 2> "$tmp/kept.straight" || fail "the kept-list game failed"
"$zrdev" game run --data "$tmp/kept" --ticks 300 --save-at 30 "$tmp/kept.sav" > /dev/null 2> /dev/null \
  || fail "the kept-list game did not save"
"$zrdev" game run --data "$tmp/kept" --ticks 300 --load "$tmp/kept.sav" --trace > /dev/null 2> "$tmp/kept.loaded" \
  || fail "the kept-list game did not load: $(tail -3 "$tmp/kept.loaded")"
kept="$(grep '^trace: kept ' "$tmp/kept.straight" || true)"
grep -Eq '^trace: kept [2-9][0-9]*: [0-9]+' <<< "$kept" || fail "no list kept: $kept"
[ "$(grep '^trace: kept ' "$tmp/kept.loaded")" = "$kept" ] || fail "the loaded list differs: $(grep '^trace: kept ' "$tmp/kept.loaded") / $kept"
echo "ai.sh: ok"
