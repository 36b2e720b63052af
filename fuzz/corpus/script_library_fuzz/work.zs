// void, Obj this, point pt
// Works the ground at the point for a while.
int strokes = 0;
while (strokes < 10) strokes = strokes + 1;
