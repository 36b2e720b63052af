// void, Obj this
// A building has nothing to do on its own; it waits.
Sleep(5000);
