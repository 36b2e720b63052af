// void, int player, str param
// Conquest: a side loses once it holds none of its town halls; the last side standing wins. A map
// may name each side's town halls in the group "TownHalls<player>"; on a map that names none for
// the side (a generated map, one made from the editor's random map dialog) every town hall the
// side holds counts. One instance runs for each of the players 1..8; a player who holds none of
// them at the start takes no part. param is not used.
Query halls;
if (Group("TownHalls" + player).IsEmpty) halls = ClassPlayerObjs("BaseTownhall", player);
else halls = Intersect(Group("TownHalls" + player), ClassPlayerObjs("BaseTownhall", player));
if (halls.IsEmpty) return;
for (;;) {
  Sleep(3333);
  if (halls.IsEmpty) {
    EndGame(player, true, "Your town hall is lost.");
    return;
  }
}
