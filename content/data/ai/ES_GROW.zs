// void, Settlement set
// The economy of a growing settlement, every two seconds of game time while the settlement is
// the player's: its barracks sharpen the blades when the technology budget (40 % of all gold)
// allows and the settlement can pay, broken buildings are repaired, and the busiest barracks
// (one with work queued) are upgraded, one level at a time, up to level 2. The soldiers it trains
// are paid from the same gold (AIOTrain.zs books them as spent on the army): half of what the army
// gets from the start of a saving is put aside for the next purchase (the blades, then each
// upgrade), so that the training leaves room for it. The gold goes into the settlement's books:
// technology and army.
int me;
int gold;
int food;
int level;
str upgrade;
Building barracks;
me = AIGetPlayer();
for (;;) {
  if (!set.IsOwn(me)) return;
  if (set.CanResearch("Sharpen Blades")) {
    set.ReserveFor("Sharpen Blades", 50);
    if (set.CheckTechBudget("Sharpen Blades", 40) && set.CanAfford("Sharpen Blades")) {
      GetCmdCost("Sharpen Blades", gold, food);
      set.Research("Sharpen Blades");
      set.StopReserving;
      set.SpentGoldOnTech(gold);
      Write("AI " + me + ": settlement " + SetToIdx(set) + " sharpens blades for " + gold + " gold\n");
    }
  }
  set.RepairAll;
  // One upgrade at a time: the next when the barracks stand at the level last ordered, saved for
  // once the blades no longer are.
  level = EnvReadInt(set, "BarrackUpgrades");
  barracks = set.FindBuilding("Barrack");
  if (!barracks.IsValid) barracks = set.FindBuilding("RBarracks");
  upgrade = "Barrack Level " + (level + 1);
  if (barracks.IsValid && level < 2 && level == EnvReadInt(barracks, "Level")) {
    if (!set.CanResearch("Sharpen Blades")) set.ReserveFor(upgrade, 50);
    // "&&" evaluates both sides: the upgrade is ordered only inside the test.
    if (set.CanAfford(upgrade)) {
      if (set.UpgradeBestBarrack(0)) {
        level += 1;
        EnvWriteInt(set, "BarrackUpgrades", level);
        GetCmdCost(upgrade, gold, food);
        set.StopReserving;
        set.SpentGoldOnArmy(gold);
        Write("AI " + me + ": settlement " + SetToIdx(set) + " upgrades its busiest barracks to level " + level + "\n");
      }
    }
  }
  Sleep(2000);
}
