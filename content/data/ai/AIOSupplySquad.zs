// void, int nSetSrc, int nSquad
// A supply order for a squad (reported only).
Write("AI " + AIGetPlayer() + ": supply squad " + nSquad + " from " + nSetSrc + "\n");
