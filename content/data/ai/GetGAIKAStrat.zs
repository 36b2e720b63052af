// void, int *strat, GAIKA g, int player
// Every GAIKA is held.
strat = GS_HOLD;
