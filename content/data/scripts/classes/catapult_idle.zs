// void, Obj this
// A catapult grows while its crew stands inside (10 health a second for each member) and is
// built once whole; built, it throws at its target, or at the best one in range, while it has a
// crew.
Catapult c;
Settlement crew;
Obj t;
point p;
int n;
c = this.AsCatapult();
crew = this.AsBuilding().settlement;
n = crew.UnitsCount;
if (n == 0) {
  Sleep(1000);
  return;
}
if (!c.IsBuilt) {
  this.Heal(10 * n);
  c.SetBuildFrame(this.health);
  if (this.health >= this.maxhealth) c.SetBuilt();
  Sleep(1000);
  return;
}
t = c.GetCurrentTarget;
if (!t.IsValid || !t.IsAlive || t.AsBuilding().IsBroken) t = c.BestTarget;
if (!t.IsValid) {
  Sleep(2000);
  return;
}
c.SetTarget(t);
p = c.GetPointOnTarget(t);
if (!c.InRange(p)) {
  Sleep(2000);
  return;
}
c.RotateTo(p);
c.Attack(p);
Sleep(c.AttackWait);
