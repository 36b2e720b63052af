// void, Obj this
// The smiths of the barracks sharpen the player's blades in eight seconds.
EnvWriteString(this.player, "SharpBlades", "researching");
Sleep(8000);
RegisterPlayerUpgrade(this.player, "Sharpen Blades");
Write("player " + this.player + " has sharpened blades\n");
