// void, Obj this
// A recruit drills at the barracks for the command's time, then steps out before its door as
// a new archer of the barracks' player.
point at;
this.Progress();
at = this.pos;
Place("Archer", Point(at.x, at.y + 96), this.player);
Write("barracks of player " + this.player + " trained a archer\n");
