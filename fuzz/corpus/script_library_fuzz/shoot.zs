// void, Obj this, Obj other
int arrows = 5;
while (arrows > 0) arrows = arrows - 1;
