// void
// A computer player's main script: it starts the economy script of each of its settlements, reads
// its variables and, every TrainEvery ms of game time, orders TrainBatch soldiers from its
// barracks (the order runs AIOTrain.zs), TrainRounds times.
int me;
int round;
int i;
Settlement set;
me = AIGetPlayer();
for (i = 0; i < MaxSetIdx(); i += 1) {
  set = IdxToSet(i);
  if (set.IsOwn(me)) set.RunEconomyScript(set.GetEconomyScript(me));
}
Write("AI " + me + ": Main.zs starts, batch " + AIVar(me, TrainBatch) + " every " + AIVar(me, TrainEvery) + " ms\n");
for (round = 1; round <= AIVar(me, TrainRounds); round += 1) {
  Sleep(AIVar(me, TrainEvery));
  AIO_Train(0, "Soldier", AIVar(me, TrainBatch), 5);
  Write("AI " + me + ": round " + round + " ordered\n");
}
Write("AI " + me + ": Main.zs done\n");
