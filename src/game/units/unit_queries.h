// unit_queries.h -- what the script natives of units and heroes (unit_natives.h) ask of units and
// heroes, named by their 16-bit handles. The world holds the answers (GetWorld().Hooks()
// .unitQueries); a null entry knows no unit or hero.
#pragma once

#include "game/world/hook_entries.h"  // TUnitQueries
