// void, Obj this
// A unit without orders stands guard: it fights the best enemy within its sight; with none
// about, it looks around for two seconds and then looks again.
Unit u;
Obj foe;
int looks;
u = this.AsUnit();
foe = u.BestTargetInRange(u.pos, u.sight);
if (foe.IsValid) {
  looks = 0;
  // "&&" evaluates both sides: the walk is asked for only while the foe lives.
  while (foe.IsAlive && looks < 20) {
    if (u.GotoAttack(foe, 500, false, 10000)) break;
    looks = looks + 1;
  }
  while (u.Attack(foe)) {}
} else {
  u.Idle(2000);
}
