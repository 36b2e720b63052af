// void, Obj this
// The armoury goes up in six seconds: the barracks stand at level 2.
Building b;
b = this;
Sleep(6000);
EnvWriteInt(b, "Level", 2);
Write("barracks of player " + this.player + " reach level 2\n");
