// void, Settlement set
// The economy of a growing settlement, every two seconds of game time while the settlement is
// the player's: its barracks sharpen the blades when the technology budget (40 % of all gold)
// allows and the settlement can pay, broken buildings are repaired, and the busiest barracks
// (one with work queued) are upgraded, one level at a time. The gold goes into the settlement's
// books: technology and army.
int me;
int gold;
int food;
int level;
me = AIGetPlayer();
for (;;) {
  if (!set.IsOwn(me)) return;
  if (set.CanResearch("Sharpen Blades")) {
    if (set.CheckTechBudget("Sharpen Blades", 40) && set.CanAfford("Sharpen Blades")) {
      GetCmdCost("Sharpen Blades", gold, food);
      set.Research("Sharpen Blades");
      set.SpentGoldOnTech(gold);
      Write("AI " + me + ": settlement " + SetToIdx(set) + " sharpens blades for " + gold + " gold\n");
    }
  }
  set.RepairAll;
  // One upgrade at a time: the next when the barracks stand at the level last ordered.
  level = EnvReadInt(set, "BarrackUpgrades");
  if (level == EnvReadInt(set.FindBuilding("Barrack"), "Level")) {
    if (set.UpgradeBestBarrack(0)) {
      level += 1;
      EnvWriteInt(set, "BarrackUpgrades", level);
      GetCmdCost("Barrack Level " + level, gold, food);
      set.SpentGoldOnArmy(gold);
      Write("AI " + me + ": settlement " + SetToIdx(set) + " upgrades its busiest barracks to level " + level + "\n");
    }
  }
  Sleep(2000);
}
