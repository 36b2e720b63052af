// void, Obj this, Obj other
// Get within bow range of the target and shoot until it falls or gets away.
Unit u;
u = this.AsUnit();
if (u.GotoAttack(other, 300, false, 15000)) {
  while (u.Attack(other)) {}
}
