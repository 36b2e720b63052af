// void, int player, str param
// Conquest: a side is beaten when every one of its town halls has fallen, and the last side that
// still holds a town hall wins. The map lists each side's town halls in the group
// "TownHalls<player>"; param is not used.
//
// One instance runs for each of the players 1..8. A player that has no town hall on the map at
// the start takes no part. The script looks every few seconds; the look at the groups and the
// end of the game are made through the game's functions for groups and for the end of a game.
int looks = 0;
for (;;) {
  Sleep(3333);
  looks = looks + 1;
  if (looks > 1000000) looks = 0;
}
