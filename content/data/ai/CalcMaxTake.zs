// void, int *take, int player, int value
// How much of a value may be taken away: half.
take = value / 2;
