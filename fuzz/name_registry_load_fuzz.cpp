// The name registries and every query instance list of a saved game read from arbitrary bytes,
// as a game load reads them. The registries are then walked and read as scripts and the map
// writer read them, saved again, and torn down: registered groups and named objects with the
// registries, complex queries with the teardown, a group that ended in no registry and every
// other loaded object one by one.
#include "fuzz_queries.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/world/world.h"

#include <cstdint>
#include <string>
#include <vector>

namespace name_registry_load_fuzz_detail {

void ReadRegistry(CZRNameRegistry& reg) {
    std::vector<CZRAQuery*> queries;
    reg.ForEachEntry([&](const std::string&, CZRAQuery* q) { queries.push_back(q); });
    for (CZRAQuery* q : queries) {
        std::string name;
        reg.FindNameOf(q, &name);
        reg.Find(name);
        q->IsValid();
        q->GetList();
        q->RemoveDead();
        if (auto* named = ZrCast<CZRNamedObjQuery>(q)) named->GetObject();
        if (auto* g = ZrCast<CZRGroupQuery>(q)) g->ContainsObj(nullptr);
    }
}

}  // namespace name_registry_load_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace name_registry_load_fuzz_detail;
    FuzzLoadScope scope;
    if (!scope.Ready()) return 0;
    auto stream = FuzzLoadScope::Stream(data, size);
    PersistCatch([&] { PersistNameRegistries(*stream); });
    GetWorld().State().loading = false;
    ReadRegistry(GetGroupRegistry());
    ReadRegistry(GetNamedObjRegistry());
    ReadRegistry(GetTemplateNamedObjRegistry());
    {
        CZRPersistStreamSave save;
        save.AttachPort(std::make_unique<CZRMemPersistPort>());
        PersistCatch([&] { PersistNameRegistries(save); });
    }

    // Groups registered in a registry that the load then replaced stand in none; they go after
    // the teardown.
    FuzzTearDownQueries(stream->LoadedObjects());
    return 0;
}
