// void, int *priority, int player, GAIKA g
// GAIKAs of a higher index come first (a stand-in for distance).
priority = g.ID;
