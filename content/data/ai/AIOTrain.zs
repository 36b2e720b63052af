// void, int nSetIdx, str UnitType, int nCount
// A train order: the running player orders nCount units of UnitType ("Train " + UnitType) at its
// barracks as a player does, at the barracks with the fewest orders queued among those of
// settlement nSetIdx (when it is the player's) or else of all its settlements. Each order is paid
// from the barracks' settlement when it is given, and its unit steps out once its training time
// is over; an order the settlement cannot pay (its reserved gold left aside) is not given, and
// each order given goes into the settlement's books as gold spent on the army. The barracks of
// both peoples ("Barrack" and "RBarracks") train alike.
int me;
int i;
int ordered;
int gold;
int food;
str cmd;
Settlement set;
Settlement town;
Obj b;
Obj best;
me = AIGetPlayer();
cmd = "Train " + UnitType;
town = IdxToSet(nSetIdx);
// "&&" evaluates both sides: a settlement is asked only once it is one.
if (town.IsValid) {
  if (town.IsOwn(me)) best = town.BestBarrack(1000);
}
for (i = 0; i < MaxSetIdx() && !best.IsValid; i += 1) {
  set = IdxToSet(i);
  if (!set.IsOwn(me)) continue;
  b = set.BestBarrack(1000);
  if (b.IsValid) best = b;
}
if (!best.IsValid) return;
town = best.AsBuilding().settlement;
ordered = 0;
GetCmdCost(cmd, gold, food);
for (i = 0; i < nCount && town.CanAfford(cmd); i += 1) {
  best.ExecCmd(cmd, best.pos, best, false);
  town.SpentGoldOnArmy(gold);
  ordered += 1;
}
Write("AI " + me + ": ordered " + ordered + " " + UnitType + " of " + nCount + " at settlement " + SetToIdx(town) + "\n");
