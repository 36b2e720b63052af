// void, SquadList l, GAIKA g
// A send-squad order: the squads of the list set out for the GAIKA (they only report it yet).
Write("AI " + AIGetPlayer() + ": squads sent to GAIKA " + g.ID + "\n");
