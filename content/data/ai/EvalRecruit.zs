// void, int *eval, Squad sq, GAIKA g, int *target
// Whether a squad is worth recruiting for a GAIKA: every squad is, for that GAIKA.
eval = 1;
target = g.ID;
