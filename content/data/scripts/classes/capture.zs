// void, Obj this, Obj other
// Take a settlement over at its central building. The settlement changes hands once it can be
// captured: no garrison inside, no defender in sight and, unless it belongs to nobody, the
// building worn down to its capture health. Until then a unit that can harm the building (a
// ranged one, a hero) strikes it and wears it down; the others stand by it and fight the
// defenders that come.
Unit u;
Building hall;
Settlement town;
Obj foe;
int rounds;
u = this.AsUnit();
hall = other.AsBuilding();
if (!hall.IsValid) return;
town = hall.settlement;
rounds = 0;
while (town.IsValid && town.player != u.player && rounds < 300) {
  rounds = rounds + 1;
  if (town.CanBeCaptured(u)) {
    town.SetPlayer(u.player);
    Write("player " + u.player + " captures " + town.name + "\n");
    return;
  }
  if (u.IsRanged || u.IsValidTarget(other)) {
    // "||" evaluates both sides: the stroke is asked for only once the unit is in range.
    if (u.GotoAttack(other, 500, false, 10000)) {
      if (!u.Attack(other)) u.Idle(500);
    } else {
      u.Idle(500);
    }
  } else {
    foe = u.BestTargetInRange(u.pos, u.sight);
    if (foe.IsValid && foe != other) {
      if (u.GotoAttack(foe, 500, false, 4000)) {
        while (u.Attack(foe)) {}
      }
    } else if (u.DistTo(other) > 200) {
      u.Goto(other, 150, 500, false, 10000);
    } else {
      u.Idle(1000);
    }
  }
}
