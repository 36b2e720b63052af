// void, Obj this
// The drill yard goes up in four seconds: the barracks stand at level 1.
Building b;
b = this;
Sleep(4000);
EnvWriteInt(b, "Level", 1);
Write("barracks of player " + this.player + " reach level 1\n");
