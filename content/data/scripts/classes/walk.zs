// void, Obj this, point pt
// Walk to the place without stopping for anyone. Goto answers every half second until the unit
// arrives; after two minutes on the way the unit gives up.
Unit u;
int looks;
u = this.AsUnit();
looks = 0;
while (!u.Goto(pt, 32, 500, false, 20000) && looks < 240) looks = looks + 1;
