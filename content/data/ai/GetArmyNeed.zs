// void, int *need, GAIKA g, int player, int flag, int own, int ally, int enemy
// How much strength a GAIKA needs: the enemy's there plus half again (the minimum: the enemy's).
if (flag) need = enemy;
else need = enemy + enemy / 2;
