// void, int player, str param
// Conquest: a player who has no units and no settlements left loses. A settlement belongs to the
// player who holds its central building (a town hall or a village centre). One instance runs for
// each of the players 1..8; a player who holds nothing at the start takes no part. param is not
// used.
Query units;
Query centres;
units = ClassPlayerObjs("Unit", player);
centres = Union(ClassPlayerObjs("BaseTownhall", player), ClassPlayerObjs("BaseVillage", player));
if (units.IsEmpty && centres.IsEmpty) return;
for (;;) {
  Sleep(3333);
  if (units.IsEmpty && centres.IsEmpty) {
    EndGame(player, true, "Everything you held is lost.");
    return;
  }
}
