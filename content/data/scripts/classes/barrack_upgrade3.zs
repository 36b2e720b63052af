// void, Obj this
// The veterans' hall goes up in six seconds: the barracks stand at level 3, and train veterans.
Building b;
b = this;
Sleep(6000);
EnvWriteInt(b, "Level", 3);
Write("barracks of player " + this.player + " reach level 3\n");
