// void
// A computer player's main script: it starts the economy script of each of its settlements, reads
// its variables and, every TrainEvery ms of game time for the rest of the game, orders TrainBatch
// soldiers from its barracks (the order runs AIOTrain.zs) while it has fewer than ArmySize of
// them, and after its first TrainRounds rounds runs a round of its squads (Squads.zs).
int me;
int round;
int early;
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
// The players' rounds fall on ticks of their own: player N's first round comes early by as many
// eighths of TrainEvery as the three low bits of N - 1 read backwards (player 1 none, player 2
// four, player 3 two, player 4 six, player 5 one, ...), so that two players wake half a period
// apart, four a quarter, and eight computer players never all on one tick.
early = ((me - 1) % 2) * 4 + (((me - 1) / 2) % 2) * 2 + ((me - 1) / 4) % 2;
for (round = 1; ; round += 1) {
  if (round == 1) Sleep(AIVar(me, TrainEvery) - AIVar(me, TrainEvery) * early / 8);
  else Sleep(AIVar(me, TrainEvery));
  // The first TrainRounds rounds train soldiers; later rounds train soldiers and archers (who
  // can shoot at buildings) in turn while the army is below ArmySize, so that the war goes on
  // without the armies growing without end.
  if (round <= AIVar(me, TrainRounds)) {
    AIO_Train(0, "Soldier", AIVar(me, TrainBatch), 5);
  } else if (ClassPlayerObjs("Military", me).GetObjList.count < AIVar(me, ArmySize)) {
    if (round % 2 == 0) AIO_Train(0, "Archer", AIVar(me, TrainBatch), 5);
    else AIO_Train(0, "Soldier", AIVar(me, TrainBatch), 5);
  }
  if (round > AIVar(me, TrainRounds)) AIRun(me, "Squads.zs", round - AIVar(me, TrainRounds));
}
