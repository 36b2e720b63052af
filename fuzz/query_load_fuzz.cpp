// Saved map-area query lists read from arbitrary bytes: the first byte chooses the kind (bit 0:
// circles), the rest is the kind's saved instance list. Every query loaded is then read as a
// script would read it, and the teardown deletes it; what else the load made is deleted once.
#include "fuzz_loaded.h"
#include "game/queries/map_area_query.h"
#include "game/queries/query_teardown.h"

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
    const bool circles = (data[0] & 1) != 0;
    PersistCatch([&] {
        if (circles) CZRCircleAreaQuery::PersistInstances(*stream);
        else CZRRectAreaQuery::PersistInstances(*stream);
    });
    GetGameState().loading = false;
    query_load_fuzz_detail::ReadAll<CZRRectAreaQuery>();
    query_load_fuzz_detail::ReadAll<CZRCircleAreaQuery>();

    // Queries go with the teardown (also those no list took); the rest one by one.
    std::vector<CZRPersistent*> others;
    for (CZRPersistent* p : stream->LoadedObjects())
        if (!ZrCast<CZRComplexQuery>(PersistentAsObject(p))) others.push_back(p);
    ReleaseAllQueries();
    FuzzDeleteLoaded(others);
    return 0;
}
