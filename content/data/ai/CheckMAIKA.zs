// void, int *blocked, int player, int src, int dst, int maika
// Whether a transit through a GAIKA is blocked: never.
blocked = 0;
