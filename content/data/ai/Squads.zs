// void, int round
// One round of a computer player's squads: its soldiers and archers not on the march are formed
// into squads and sent to train at its first barracks (as far as its settlements let them,
// "maxtrainlevel"); from the third round its gathered squads, and every fifth round those on the
// march too (not those in training), are fed from its stores and sent against the village while
// it is not its own (TakeVillage), then against its opponent's town (or, without one, the GAIKA
// where the opponent's soldiers stand), and its squads are dumped on the console. A hero of its
// hurt below half its health drinks a potion it carries.
int me;
int enemy;
int r;
int free;
int g;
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
q = ClassPlayerObjs("Barrack", me);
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
    if (hero.health < hero.maxhealth / 2 && hero.HasItem("potion") && hero.UseItem("potion"))
      Write("AI " + me + ": a hero drinks a potion\n");
  }
}
// Its target: the village while it is not its own (when TakeVillage is not 0), then the other player's town, or else the
// GAIKA where the other player's first soldier stands.
q = ClassPlayerObjs("Soldier", enemy);
free = 0;
for (g = 0; g < MaxSetIdx() && free == 0 && AIVar(me, TakeVillage) != 0; g += 1) {
  town = IdxToSet(g);
  if (!town.IsOwn(me) && town.FindBuilding("BaseVillage").IsValid) free = town.GetGaika.ID;
}
town = NearestStronghold(Point(0, 0), enemy);
if (round >= 3 && (free != 0 || !q.IsEmpty || town.IsValid)) {
  if (free != 0) {
    target = GetGAIKA(free);
  } else if (town.IsValid) {
    target = town.GetGaika;
  } else {
    list = q.GetObjList;
    foe = list[0];
    target = foe.AsUnit().GetSquad.GAIKAIn;
  }
  // Its squads where they stand (each in one GAIKA): those gathered, not training, set out; those
  // already marching are sent again every fifth round, so that a siege goes on to the storm once
  // the catapults have worn the gate down.
  for (g = 1; g <= 8; g += 1) {
    GAIKA::GetSquads(GetGAIKA(g), sl, AI_STAYING + AI_LEAVING, me);
    for (sl.Rewind; !sl.EOL; sl.Next) {
      sq = sl.Cur;
      if (sq.State == SS_GATHER || (sq.State == SS_MARCH && round % 5 == 0)) {
        if (sq.State == SS_GATHER && sq.SendFoodWagon(30, 4000)) Write("AI " + me + ": food wagon for squad " + sq.No + "\n");
        sq.SendTo(target, 10);
        Write("AI " + me + ": squad " + sq.No + " sent to GAIKA " + target.ID + "\n");
      }
    }
    sl.Rewind;
    sl.Dump;
  }
}
