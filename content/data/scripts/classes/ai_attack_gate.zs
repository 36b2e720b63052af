// void, Obj this, Obj other
// Break the gate, then take the town behind it (the "capture" order on its central building).
// One who cannot strike the gate (a swordsman against stone) waits by it for the others.
Unit u;
Building gate;
Obj hall;
Settlement town;
int looks;
u = this.AsUnit();
gate = other.AsBuilding();
if (!gate.IsValid) return;
town = gate.settlement;
if (!gate.IsBroken) {
  if (!u.IsValidTarget(other)) {
    u.Goto(other, 150, 500, false, 15000);
    u.Idle(2000);
    return;
  }
  looks = 0;
  // "&&" evaluates both sides: the walk and the strokes are asked for only while the gate stands.
  while (other.IsAlive && !gate.IsBroken && looks < 30) {
    if (u.GotoAttack(other, 500, false, 15000)) break;
    looks = looks + 1;
  }
  while (!gate.IsBroken) {
    if (!u.Attack(other)) break;
  }
  if (!gate.IsBroken) return;
}
if (!town.IsValid || town.player == u.player) return;
hall = town.GetCentralBuilding;
if (hall.IsValid) this.AddCommand(false, "capture", hall);
