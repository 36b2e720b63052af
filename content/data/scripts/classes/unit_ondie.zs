// void, Obj this
int fallen = 1;
