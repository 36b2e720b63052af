// void, Obj This
// Runs for the whole life of every unit: now and then it checks that the unit still stands.
Unit u;
u = This.AsUnit();
for (;;) {
  Sleep(5000);
  if (!u.IsValid) return;
}
