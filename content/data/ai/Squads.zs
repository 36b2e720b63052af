// void, int round
// One round of a computer player's squads: its soldiers and archers not on the march are formed
// into squads and sent to train at its first barracks of either people (as far as its
// settlements let them, "maxtrainlevel"); from the third round its gathered squads, and every
// fifth round those on the march too (not those in training), are sent against its target. The
// target is the first it can reach on foot from its land: the village while the village is not
// its own (TakeVillage), its opponent's nearest town, any other settlement of its opponent, or
// else the place of one of its opponent's fighters. A squad setting out gets a food wagon when
// none is on its way to it and the player has fewer than four wagons. A hero of its hurt below
// half its health drinks a potion it carries. With ViewSquads set (a debugging aid, say through
// SetAIVar at the prompt) its squads are dumped on the console.
int me;
int enemy;
int r;
int free;
int g;
int home;
Query q;
ObjList units;
ObjList list;
ObjList fresh;
Obj barracks;
Obj foe;
Obj mine;
SquadList sl;
Squad sq;
GAIKA target;
Settlement town;
Settlement set;
Obj hero;
me = AIGetPlayer();
// Players pair off against each other: 1 and 2, 3 and 4, and so on.
if (me % 2 == 1) enemy = me + 1; else enemy = me - 1;
q = Union(ClassPlayerObjs("Soldier", me), ClassPlayerObjs("Archer", me));
if (q.IsEmpty) return;
units = q.GetObjList;
// Those already marching keep their squads and orders; the others are formed anew.
for (r = 0; r < units.count; r += 1) {
  mine = units[r];
  if (mine.AsUnit().GetSquad.State != SS_MARCH) fresh.Add(mine);
}
Squadize(fresh, sl, SS_GATHER);
r = 0;
q = Union(ClassPlayerObjs("Barrack", me), ClassPlayerObjs("RBarracks", me));
if (!q.IsEmpty) {
  list = q.GetObjList;
  barracks = list[0];
  r = sl.Train(SS_TRAIN, SS_GATHER, 4, 1, barracks);
}
Write("AI " + me + ": round " + round + " squads " + sl.Size + " train " + r + " maxtrainlevel " + EnvReadInt(me, "maxtrainlevel") + "\n");
q = ClassPlayerObjs("Hero", me);
if (!q.IsEmpty) {
  list = q.GetObjList;
  for (r = 0; r < list.count; r += 1) {
    hero = list[r];
    // "&&" evaluates both sides: the potion is drunk only inside the tests.
    if (hero.health < hero.maxhealth / 2 && hero.HasItem("potion")) {
      if (hero.UseItem("potion")) Write("AI " + me + ": a hero drinks a potion\n");
    }
  }
}
// The land it stands on: that of its first settlement, else of its first fighter.
home = 0;
for (g = 0; g < MaxSetIdx() && home == 0; g += 1) {
  set = IdxToSet(g);
  if (set.IsOwn(me)) home = GAIKA::LSA(set.GetGaika);
}
if (home == 0) home = GAIKA::LSA(units[0].AsUnit().GetSquad.GAIKAIn);
// Its target, the first it can reach from there (a settlement across deep water without ships is
// none): the village while it is not its own (when TakeVillage is not 0), the other player's
// nearest town, another settlement of the other player, or else the GAIKA of one of the other
// player's fighters.
free = 0;
for (g = 0; g < MaxSetIdx() && free == 0 && AIVar(me, TakeVillage) != 0; g += 1) {
  town = IdxToSet(g);
  if (!town.IsOwn(me) && town.FindBuilding("BaseVillage").IsValid) {
    if (CheckLsaPath(home, GAIKA::LSA(town.GetGaika), me) > 0) free = town.GetGaika.ID;
  }
}
town = NearestStronghold(Point(0, 0), enemy);
if (free == 0 && town.IsValid) {
  if (CheckLsaPath(home, GAIKA::LSA(town.GetGaika), me) > 0) free = town.GetGaika.ID;
}
for (g = 0; g < MaxSetIdx() && free == 0; g += 1) {
  set = IdxToSet(g);
  if (set.player == enemy && set.GetGaika.ID != 0) {
    if (CheckLsaPath(home, GAIKA::LSA(set.GetGaika), me) > 0) free = set.GetGaika.ID;
  }
}
q = ClassPlayerObjs("Military", enemy);
if (free == 0 && !q.IsEmpty) {
  list = q.GetObjList;
  for (r = 0; r < list.count && free == 0; r += 1) {
    foe = list[r];
    target = foe.AsUnit().GetSquad.GAIKAIn;
    if (target.ID != 0) {
      if (CheckLsaPath(home, GAIKA::LSA(target), me) > 0) free = target.ID;
    }
  }
}
if (round >= 3 && free != 0) {
  target = GetGAIKA(free);
  // Its squads where they stand (each in one GAIKA): those gathered, not training, set out; those
  // already marching are sent again every fifth round, so that a siege goes on to the storm once
  // the catapults have worn the gate down.
  for (g = 1; g < GAIKACount(); g += 1) {
    GAIKA::GetSquads(GetGAIKA(g), sl, AI_STAYING + AI_LEAVING, me);
    for (sl.Rewind; !sl.EOL; sl.Next) {
      sq = sl.Cur;
      if (sq.State == SS_GATHER || (sq.State == SS_MARCH && round % 5 == 0)) {
        // "&&" evaluates both sides, so the wagon is sent only inside the tests.
        if (sq.State == SS_GATHER && sq.FoodComing == 0 && Count(me, "Trader") < 4) {
          if (sq.SendFoodWagon(30, 4000)) Write("AI " + me + ": food wagon for squad " + sq.No + "\n");
        }
        sq.SendTo(target, 10);
        Write("AI " + me + ": squad " + sq.No + " sent to GAIKA " + target.ID + "\n");
      }
    }
    if (AIVar(me, ViewSquads) != 0) {
      sl.Rewind;
      sl.Dump;
    }
  }
}
