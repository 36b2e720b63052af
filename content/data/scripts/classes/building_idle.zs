// void, Obj this
int quiet = 1;
