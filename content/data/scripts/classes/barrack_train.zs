// void, Obj this
// A recruit drills at the barracks for the command's time; the queue shows how far it has come.
this.Progress();
Write("barracks of player " + this.player + " trained a recruit\n");
