// void, Obj This, bool bCanceled
int rest = 0;
if (bCanceled) rest = 1;
