// void, int nSetIdx, str UnitType, int nCount
// A train order: nCount units of UnitType appear before the running player's first barracks.
Query barracks;
ObjList list;
Obj b;
point at;
int i;
barracks = ClassPlayerObjs("Barrack", AIGetPlayer());
if (barracks.IsEmpty) return;
list = barracks.GetObjList;
b = list[0];
at = b.pos;
for (i = 0; i < nCount; i += 1) {
  Place(UnitType, Point(at.x + 32 * i, at.y + 96), AIGetPlayer());
}
Write("AI " + AIGetPlayer() + ": trained " + nCount + " " + UnitType + "\n");
