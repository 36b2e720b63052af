// void, int *priority, int player, GAIKA g
// The nearer a GAIKA lies to an enemy town, the higher it ranks; without an enemy town all rank
// alike, above those the player has no view of.
int own;
int ally;
int enemy;
g.GetDistToPlayers(player, own, ally, enemy);
priority = 1;
if (enemy >= 0 && enemy < 32000) priority = 32000 - enemy;
