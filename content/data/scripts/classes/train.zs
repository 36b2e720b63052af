// void, Obj this
// Training: the fighter walks to its player's first barracks (of either people's kind) and drills
// there for twenty seconds.
Unit u;
Query q;
ObjList list;
Obj b;
int looks;
u = this.AsUnit();
q = Union(ClassPlayerObjs("Barrack", u.player + 1), ClassPlayerObjs("RBarracks", u.player + 1));
if (!q.IsEmpty) {
  list = q.GetObjList;
  b = list[0];
  looks = 0;
  while (!u.Goto(b.pos, 96, 500, false, 20000) && looks < 60) looks = looks + 1;
}
Sleep(20000);
