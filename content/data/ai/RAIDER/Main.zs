// void
// The raider's main script: the default one's economy and training, twice as eager, with its own
// greeting.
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
Write("AI " + me + ": raider Main.zs starts, every " + AIVar(me, TrainEvery) + " ms\n");
for (round = 1; round <= AIVar(me, TrainRounds); round += 1) {
  Sleep(AIVar(me, TrainEvery));
  AIO_Train(0, "Soldier", AIVar(me, TrainBatch), 5);
}
for (round = 1; round <= 6; round += 1) {
  Sleep(8000);
  AIRun(me, "Squads.zs", round);
}
Write("AI " + me + ": raider Main.zs done\n");
