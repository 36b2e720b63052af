// fuzz_queries.h -- the end of an input that loaded queries: every query goes with the teardown
// or after it, every other loaded object once.
#pragma once

#include "fuzz_loaded.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/queries/query.h"
#include "game/queries/query_teardown.h"

#include <vector>

// Everything is sorted before the teardown deletes anything: complex queries and groups that
// stand in a registry go with the teardown (which first makes every query forget the operands it
// holds); groups in no registry go after it, then the other loaded objects one by one. Nothing
// the teardown deleted is looked at again.
inline void FuzzTearDownQueries(const std::vector<CZRPersistent*>& loaded) {
    auto inAnyRegistry = [](const CZRAQuery* q) {
        return GetGroupRegistry().ContainsQuery(q) || GetNamedObjRegistry().ContainsQuery(q) ||
               GetTemplateNamedObjRegistry().ContainsQuery(q);
    };
    std::vector<CZRGroupQuery*> loose;
    std::vector<CZRPersistent*> others;
    for (CZRPersistent* p : loaded) {
        CObject* o = PersistentAsObject(p);
        if (auto* g = ZrCast<CZRGroupQuery>(o)) {
            if (!inAnyRegistry(g)) loose.push_back(g);
        } else if (!ZrCast<CZRComplexQuery>(o)) {
            others.push_back(p);
        }
    }
    ReleaseAllQueries();
    for (CZRGroupQuery* g : loose) delete g;
    FuzzDeleteLoaded(others);
}
