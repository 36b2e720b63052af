// void, Obj This
// Runs for the whole life of every unit.
int heartbeats = 0;
for (;;) {
  heartbeats = heartbeats + 1;
  if (heartbeats > 1000) heartbeats = 0;
}
