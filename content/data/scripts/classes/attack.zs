// void, Obj this, Obj other
// Close in on the target and strike until it falls or gets away.
Unit u;
u = this.AsUnit();
if (u.GotoAttack(other, 300, false, 15000)) {
  while (u.Attack(other)) {}
}
