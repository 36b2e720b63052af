// void
// A computer player's main script: it starts the economy script of each of its settlements, reads
// its variables and, every TrainEvery ms of game time, orders TrainBatch soldiers from its
// barracks (the order runs AIOTrain.zs), TrainRounds times; then, every 8 s, six rounds of its
// squads (Squads.zs).
int me;
int round;
int i;
Settlement set;
me = AIGetPlayer();
for (i = 0; i < MaxSetIdx(); i += 1) {
  set = IdxToSet(i);
  if (set.IsOwn(me)) set.RunEconomyScript(set.GetEconomyScript(me));
}
// Its GAIKAs ranked (CalcGAIKAPriority.zs): those near the enemy's towns first.
for (i = 1; i < GAIKACount(); i += 1) GetGAIKA(i).SetPriority(me, GetGAIKA(i).CalcPriority(me));
// Its soldiers may train up to level 3.
EnvWriteInt(me, "maxtrainlevel", 3);
Write("AI " + me + ": Main.zs starts, batch " + AIVar(me, TrainBatch) + " every " + AIVar(me, TrainEvery) + " ms\n");
for (round = 1; round <= AIVar(me, TrainRounds); round += 1) {
  Sleep(AIVar(me, TrainEvery));
  AIO_Train(0, "Soldier", AIVar(me, TrainBatch), 5);
  Write("AI " + me + ": round " + round + " ordered\n");
}
for (round = 1; round <= 6; round += 1) {
  Sleep(8000);
  AIRun(me, "Squads.zs", round);
}
Write("AI " + me + ": Main.zs done\n");
