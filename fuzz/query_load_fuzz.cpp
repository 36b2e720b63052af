// Saved query instance lists read from arbitrary bytes: the first byte chooses the kind (its
// value modulo 11: rectangles, circles, set operations, class-player, player-flags,
// objects-in-sight, attached-units, single-object, units-in-settlement, buildings-in-settlement,
// the party query's section), the rest is the kind's saved instance list. Every query loaded is
// then read as a script would read it, and the teardown deletes it; what else the load made is
// deleted once.
#include "fuzz_queries.h"
#include "game/queries/map_area_query.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/party_query.h"
#include "game/queries/player_queries.h"
#include "game/queries/set_op_query.h"
#include "game/queries/settlement_query.h"
#include "game/world/world.h"

#include <cstdint>
#include <vector>

namespace query_load_fuzz_detail {

template <class Q> void ReadAll() {
    for (Q* q : std::vector<Q*>(Q::Instances().begin(), Q::Instances().end())) {
        q->IsEmpty();
        q->Contains(1);
        q->GetList();
        q->RemoveDead();
        q->Contains(1);
    }
}

}  // namespace query_load_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzLoadScope scope;
    if (!scope.Ready()) return 0;
    auto stream = FuzzLoadScope::Stream(data + 1, size - 1);
    PersistCatch([&] {
        switch (data[0] % 11) {
        case 0: CZRRectAreaQuery::PersistInstances(*stream); break;
        case 1: CZRCircleAreaQuery::PersistInstances(*stream); break;
        case 2: CZRSetOpQuery::PersistInstances(*stream); break;
        case 3: CZRClassPlayerAreaQuery::PersistInstances(*stream); break;
        case 4: CZRPlayerFlagsQuery::PersistInstances(*stream); break;
        case 5: CZRObjsInSightQuery::PersistInstances(*stream); break;
        case 6: CZRAttachedUnitsQuery::PersistInstances(*stream); break;
        case 7: CZRObjQuery::PersistInstances(*stream); break;
        case 8: CZRUnitsInSettlementQuery::PersistInstances(*stream); break;
        case 9: CZRBuildingsInSettlementQuery::PersistInstances(*stream); break;
        default: CZRPartyQuery::PersistParty(*stream); break;
        }
    });
    GetWorld().State().loading = false;
    query_load_fuzz_detail::ReadAll<CZRRectAreaQuery>();
    query_load_fuzz_detail::ReadAll<CZRCircleAreaQuery>();
    query_load_fuzz_detail::ReadAll<CZRSetOpQuery>();
    query_load_fuzz_detail::ReadAll<CZRClassPlayerAreaQuery>();
    query_load_fuzz_detail::ReadAll<CZRPlayerFlagsQuery>();
    query_load_fuzz_detail::ReadAll<CZRObjsInSightQuery>();
    query_load_fuzz_detail::ReadAll<CZRAttachedUnitsQuery>();
    query_load_fuzz_detail::ReadAll<CZRObjQuery>();
    query_load_fuzz_detail::ReadAll<CZRUnitsInSettlementQuery>();
    query_load_fuzz_detail::ReadAll<CZRBuildingsInSettlementQuery>();
    if (CZRPartyQuery* party = CZRPartyQuery::Current()) {
        party->IsEmpty();
        party->Contains(1);
        party->GetList();
    }

    // Queries go with the teardown (also those no list took), loose groups after it, the rest
    // one by one; nothing is read once the teardown ran.
    FuzzTearDownQueries(stream->LoadedObjects());
    return 0;
}
