// void, Obj this
// The settlement sends no more goods: the mark stays on its central building.
Building b;
b = this;
EnvWriteInt(b, "Supplying", 0);
