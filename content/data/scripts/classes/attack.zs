// void, Obj this, Obj other
// Close in on the target and strike until it falls or gets away.
Unit u;
int looks;
u = this.AsUnit();
looks = 0;
while (other.IsAlive && !u.GotoAttack(other, 500, false, 15000) && looks < 60) looks = looks + 1;
while (u.Attack(other)) {}
