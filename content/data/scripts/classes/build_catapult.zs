// void, Obj this, Obj other
// Walk up to the catapult's building site and join its crew; the catapult builds itself while
// its crew stands inside and throws once it is built.
Unit u;
Settlement crew;
u = this.AsUnit();
if (!other.IsValid || !other.IsAlive) return;
crew = other.AsBuilding().settlement;
if (!crew.IsValid) return;
u.Goto(other, 40, 500, false, 20000);
// "&&" evaluates both sides: only a living catapult takes the unit into its crew.
if (other.IsAlive) {
  if (!crew.AddUnit(u)) u.Idle(1000);
}
