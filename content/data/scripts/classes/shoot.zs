// void, Obj this, Obj other
// Get within bow range of the target and shoot until it falls or gets away.
Unit u;
int looks;
u = this.AsUnit();
looks = 0;
// "&&" evaluates both sides: the walk is asked for only while the target lives.
while (other.IsAlive && looks < 60) {
  if (u.GotoAttack(other, 500, false, 15000)) break;
  looks = looks + 1;
}
while (u.Attack(other)) {}
