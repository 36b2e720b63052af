// void
// A computer player's main script: it reads its variables and, every TrainEvery ms of game time,
// orders TrainBatch soldiers from its barracks (the order runs AIOTrain.zs), TrainRounds times.
int me;
int round;
me = AIGetPlayer();
Write("AI " + me + ": Main.zs starts, batch " + AIVar(me, TrainBatch) + " every " + AIVar(me, TrainEvery) + " ms\n");
for (round = 1; round <= AIVar(me, TrainRounds); round += 1) {
  Sleep(AIVar(me, TrainEvery));
  AIO_Train(0, "Soldier", AIVar(me, TrainBatch), 5);
  Write("AI " + me + ": round " + round + " ordered\n");
}
Write("AI " + me + ": Main.zs done\n");
