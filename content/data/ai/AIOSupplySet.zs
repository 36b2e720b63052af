// void, int nSetSrc, int nSetDst
// A supply order between two settlements (reported only).
Write("AI " + AIGetPlayer() + ": supply settlement " + nSetDst + " from " + nSetSrc + "\n");
