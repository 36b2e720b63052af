// void, Obj this, Obj other
int blows = 0;
while (blows < 3) blows = blows + 1;
