// query_teardown.h -- deleting every query when the game unloads its map.
#pragma once

// Deletes every query whatever its references: the groups registry and its groups first, then
// each kind's instances in a fixed order, then any complex query that no kind list holds (a
// loaded query that no list took). Before anything is deleted, every query forgets the
// references it holds to other queries (DropQueryReferences): a query that holds operands
// would otherwise release them in its destructor after an earlier step had deleted them.
// Afterwards every instance list is empty.
void ReleaseAllQueries();
