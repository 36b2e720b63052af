#include "game/queries/query_teardown.h"

#include "game/queries/name_registry.h"
#include "game/queries/map_area_query.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/party_query.h"
#include "game/queries/player_queries.h"
#include "game/queries/query.h"
#include "game/queries/set_op_query.h"
#include "game/queries/settlement_query.h"

#include <vector>

void ReleaseAllQueries() {
    // A copy: nothing is deleted during this loop, but a kind's hook must not see the list move.
    const std::vector<CZRComplexQuery*> live = CZRComplexQuery::LiveQueries();
    for (CZRComplexQuery* q : live) q->DropQueryReferences();
    ReleaseNameRegistries();
    CZRClassPlayerAreaQuery::DeleteAll();
    CZRSetOpQuery::DeleteAll();
    CZRBuildingsInSettlementQuery::DeleteAll();
    CZRUnitsInSettlementQuery::DeleteAll();
    CZRPlayerFlagsQuery::DeleteAll();
    CZRMapAreaQuery<TRectArea>::DeleteAll();
    CZRMapAreaQuery<TCircleArea>::DeleteAll();
    CZRObjsInSightQuery::DeleteAll();
    CZRAttachedUnitsQuery::DeleteAll();
    // The party query goes when its own reference was the last; else with the leftovers below.
    CZRPartyQuery::ReleaseOwnReference();
    CZRObjQuery::DeleteAll();
    // Whatever is left belongs to no kind list; oldest first.
    while (!CZRComplexQuery::LiveQueries().empty()) delete CZRComplexQuery::LiveQueries().front();
}
