// void, Obj this
// A unit without orders stands guard: it fights the best enemy within its sight; with none
// about, it looks around for two seconds and then looks again.
Unit u;
Obj foe;
u = this.AsUnit();
foe = u.BestTargetInRange(u.pos, u.sight);
if (foe.IsValid) {
  if (u.GotoAttack(foe, 300, false, 15000)) {
    while (u.Attack(foe)) {}
  }
} else {
  u.Idle(2000);
}
