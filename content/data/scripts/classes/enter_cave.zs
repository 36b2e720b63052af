// void, Obj this, Obj other
// Through a cave: the unit walks to the mouth of the cave, goes in and comes out of the cave it
// leads to, two exit steps in front of it. A cave that leads nowhere is only walked to; after two
// minutes on the way the unit gives up.
Unit u;
Teleport cave;
Teleport far;
point at;
point step;
int looks;
u = this.AsUnit();
cave = other.AsTeleport();
if (!cave.IsValid) return;
looks = 0;
while (cave.IsValid && !u.Goto(other, 96, 500, false, 20000) && looks < 240) looks = looks + 1;
if (!cave.IsValid || looks >= 240) return;
far = cave.destination;
if (!far.IsValid) return;
at = far.pos;
step = far.exit_vector;
u.SetPos(Point(at.x + step.x * 2, at.y + step.y * 2));
Write("a unit of player " + u.player + " comes out of a cave\n");
