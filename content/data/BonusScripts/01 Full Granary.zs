// void, Settlement set, int playerid
// Full granary: the player's first town starts with 200 more food in its store, never more than
// the store holds. A player without a town gets nothing.
int food;
if (set.IsValid) {
  food = set.food + 200;
  if (food > set.max_food) food = set.max_food;
  set.SetFood(food);
}
