// void, int nSetIdx
// An upgrade order for a settlement (reported only).
Write("AI " + AIGetPlayer() + ": upgrade settlement " + nSetIdx + "\n");
