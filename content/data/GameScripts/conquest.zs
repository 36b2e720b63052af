// void, int player, str param
// Conquest: a side loses once it holds none of the town halls of its group "TownHalls<player>"
// (the map names each side's town halls in that group); the last side standing wins. One
// instance runs for each of the players 1..8; a player who holds none of its group's town halls
// at the start takes no part. param is not used.
Query halls;
halls = Intersect(Group("TownHalls" + player), ClassPlayerObjs("BaseTownhall", player));
if (halls.IsEmpty) return;
for (;;) {
  Sleep(3333);
  if (halls.IsEmpty) {
    EndGame(player, true, "Your town hall is lost.");
    return;
  }
}
