// void, Obj this, Obj other
// Break the gate, then go for the town behind it: strike its central building until the
// settlement can be taken over, and take it.
Unit u;
Building gate;
Obj hall;
Settlement town;
int looks;
u = this.AsUnit();
gate = other.AsBuilding();
if (!gate.IsValid) return;
town = gate.settlement;
looks = 0;
while (other.IsAlive && !gate.IsBroken && !u.GotoAttack(other, 500, false, 15000) && looks < 30) looks = looks + 1;
while (!gate.IsBroken && u.Attack(other)) {}
if (!town.IsValid || town.player == u.player) return;
hall = town.GetCentralBuilding;
if (hall.IsValid) this.AddCommand(false, "capture", hall);
