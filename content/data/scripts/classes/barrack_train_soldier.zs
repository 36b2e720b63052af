// void, Obj this
// A recruit drills at the barracks for the command's time, then steps out before its door as
// a new soldier of the barracks' player.
// Barracks with a veterans' hall (level 3) send it out at level 2.
point at;
Obj made;
Building b;
b = this;
this.Progress();
at = this.pos;
made = Place("Soldier", Point(at.x, at.y + 96), this.player);
if (made.IsValid) {
  if (EnvReadInt(b, "Level") >= 3) made.AsUnit().SetLevel(2);
}
Write("barracks of player " + this.player + " trained a soldier\n");
