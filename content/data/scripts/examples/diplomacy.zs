// void
// Run from a game's prompt: Run("data/scripts/examples/diplomacy.zs"). Players 1 and 2 end their
// war with each other and share their views; the trace (zrdev game run --trace) says what holds.
DiplCeaseFire(1, 2, true);
DiplCeaseFire(2, 1, true);
DiplShareView(1, 2, true);
DiplShareView(2, 1, true);
if (DiplGetCeaseFire(1, 2) && DiplGetCeaseFire(2, 1)) Write("players 1 and 2 are at peace\n");
if (!DiplGetShareSupport(1, 2)) Write("player 1 does not support player 2\n");
