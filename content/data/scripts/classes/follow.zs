// void, Obj this, Obj target
// Following: the wagon keeps close to the unit it follows (the leader of a squad it brings food
// to) for up to four minutes, or until that unit is gone.
Unit u;
int n;
u = this.AsUnit();
n = 0;
while (target.IsValid && n < 240) {
  u.Goto(target, 64, 500, false, 20000);
  Sleep(1000);
  n = n + 1;
}
