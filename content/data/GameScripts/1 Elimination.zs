// void, int player, str param
// Elimination: a side loses once it has neither a town hall nor a soldier left; the last side
// standing wins. One instance runs for each of the players 1..8; a player who has neither at the
// start takes no part. param is not used.
Query halls;
Query army;
halls = ClassPlayerObjs("BaseTownhall", player);
army = ClassPlayerObjs("Military", player);
if (halls.IsEmpty && army.IsEmpty) return;
for (;;) {
  Sleep(3333);
  if (halls.IsEmpty && army.IsEmpty) {
    EndGame(player, true, "You have been eliminated.");
    return;
  }
}
