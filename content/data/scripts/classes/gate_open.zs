// void, Obj this
// Raises the grille at once and holds it up a while.
Gate g;
g = this;
g.OpenNow;
Sleep(3000);
