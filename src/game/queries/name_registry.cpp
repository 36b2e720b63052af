/*
 * Keeps three name-to-query registries per world (groups, named objects and templates) and saves,
 * loads and tears them down. Lookups go through Get, which creates a registry on first use, while
 * cleanup goes through Slot, which leaves an unused one null. A name may hold several queries and
 * a query several names, so the lookups by name settle on the earliest added entry. Saving and
 * loading share the same functions, so both branches must handle the same fields in the same
 * order. At teardown the registered queries are deleted here, after all of them have dropped their
 * references.
 */
#include "game/queries/name_registry.h"

#include "engine/core/debug_trace.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area_query.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/party_query.h"
#include "game/queries/player_queries.h"
#include "game/queries/set_op_query.h"
#include "game/queries/settlement_query.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace name_registry_detail {

// The values index the slots and set the teardown order. kRegistryCount sizes the array and bounds
// the loops, so it must stay last; a new registry also needs its own line in
// PersistNameRegistries.
enum : int { kGroups = 0, kNamedObjs = 1, kTemplates = 2, kRegistryCount = 3 };

struct TNameRegistries {
    std::unique_ptr<CZRNameRegistry> slots[kRegistryCount];
};

// Returns the owning pointer by reference, possibly null, so callers can test, replace or reset a
// registry without creating one.
std::unique_ptr<CZRNameRegistry>& Slot(int which) {
    std::unique_ptr<TNameRegistries>& all = GetWorld().Part<TNameRegistries>();
    if (!all) all = std::make_unique<TNameRegistries>();
    return all->slots[which];
}

CZRNameRegistry& Get(int which) {
    std::unique_ptr<CZRNameRegistry>& slot = Slot(which);
    if (!slot) slot = std::make_unique<CZRNameRegistry>();
    return *slot;
}

// One registry's section: "count", then "name" and "data" per entry. named: the entries are
// named queries (the named-objects and template registries), else groups.
void PersistRegistry(CZRPersistStream& stream, int which, const char* section, bool named) {
    CZRPersistSection outer(stream, section);
    if (!stream.IsLoading) {
        CZRNameRegistry& reg = Get(which);
        uint32_t count = static_cast<uint32_t>(reg.GetCount());
        stream.PersistDword(count, "count");
        reg.ForEachEntry([&](const std::string& name, CZRAQuery* q) {
            std::string text = name;
            // The name is a const key of the map, and PersistString works on a modifiable string
            // because the same call also loads.
            stream.PersistString(text, "name");
            if (named) DebugTrace("NOQ saved: %s -> %d\n", name.c_str(), static_cast<int>(q->GetHandle()));
            stream.PersistObject(q, "data", 0);
        });
        return;
    }
    // The old registry goes (its queries stay: the teardown or the loaded references hold them)
    // and a new one takes its place before any entry is read, so that queries registering
    // themselves while they load land in the new one.
    Slot(which) = std::make_unique<CZRNameRegistry>();
    CZRNameRegistry& reg = *Slot(which);
    // The check below multiplies in 64 bits: a count of 0x30000000 times 6 would wrap to
    // 0x20000000 in 32 bits and could pass. With a count of 100, fewer than 600 remaining bytes
    // are refused before any entry is read.
    uint32_t count = 0;
    stream.PersistDword(count, "count");
    // Every entry takes at least a length word and a reference.
    if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 6 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        stream.PersistString(name, "name");
        CZRPersistent* p = stream.PersistObject(nullptr, "data", 0);
        CObject* o = p ? PersistentAsObject(p) : nullptr;
        if (named) {
            auto* q = o ? ZrCast<CZRNamedObjQuery>(o) : nullptr;
            if (!q) throw CZRPersistException(ERR_INVALIDFORMAT);
            // A query that registered itself while loading is already here under this name, and
            // adding it again would store the pair twice. A different query under the same name is
            // still added.
            if (!reg.ContainsEntry(name, q)) reg.AddNamedObj(name, q);
        } else {
            auto* q = o ? ZrCast<CZRGroupQuery>(o) : nullptr;
            if (!q) throw CZRPersistException(ERR_INVALIDFORMAT);
            if (!reg.ContainsEntry(name, q)) reg.AddGroup(name, q);
        }
    }
}

// The same query-pointer list format as the kinds' instance lists.
void PersistOtherQueries(CZRPersistStream& stream) {
    // The order of these calls is the order of the data in the stream. Moving, adding or removing
    // one makes existing saves unreadable from that point on.
    CZRPersistSection section(stream, "OtherQueries");
    CZRClassPlayerAreaQuery::PersistInstances(stream);
    CZRSetOpQuery::PersistInstances(stream);
    CZRBuildingsInSettlementQuery::PersistInstances(stream);
    CZRUnitsInSettlementQuery::PersistInstances(stream);
    CZRPlayerFlagsQuery::PersistInstances(stream);
    CZRMapAreaQuery<TCircleArea>::PersistInstances(stream);
    CZRMapAreaQuery<TRectArea>::PersistInstances(stream);
    CZRObjsInSightQuery::PersistInstances(stream);
    CZRAttachedUnitsQuery::PersistInstances(stream);
    CZRPartyQuery::PersistParty(stream);
    CZRObjQuery::PersistInstances(stream);
}

}  // namespace name_registry_detail

// CZRNameRegistry.

CZRAQuery* CZRNameRegistry::Find(const std::string& name) const {
    auto it = m_Entries.find(name);
    // find may land on any of several equal keys; the first added is the lower bound.
    if (it == m_Entries.end()) return nullptr;
    return m_Entries.lower_bound(name)->second;
}

// Looks only at the first entry of the name: if that one is not a group the result is null, even
// when a group was added later under the same name.
CZRGroupQuery* CZRNameRegistry::FindGroup(const std::string& name) const {
    CZRAQuery* q = Find(name);
    return q ? ZrCast<CZRGroupQuery>(q) : nullptr;
}

CZRNamedObjQuery* CZRNameRegistry::FindNamedObj(const std::string& name) const {
    CZRAQuery* q = Find(name);
    return q ? ZrCast<CZRNamedObjQuery>(q) : nullptr;
}

// A null group is ignored. An equal name replaces nothing: the new entry goes behind the older
// ones, so Find keeps returning the first.
void CZRNameRegistry::AddGroup(const std::string& name, CZRGroupQuery* group) {
    if (group) m_Entries.emplace(name, group);
}

void CZRNameRegistry::AddNamedObj(const std::string& name, CZRNamedObjQuery* named) {
    if (named) m_Entries.emplace(name, named);
}

// Moves one entry only, the first in name order that holds the query: a query under "A" and "B"
// renamed to "C" ends up under "B" and "C". It lands behind entries already named newName. The
// erase invalidates the iterator, so the loop must return straight after it.
ErrName CZRNameRegistry::Rename(const std::string& newName, CZRAQuery* query) {
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
        if (it->second != query) continue;
        m_Entries.erase(it);
        m_Entries.emplace(newName, query);
        return nullptr;
    }
    return ERR_NOTFOUND;
}

ErrName CZRNameRegistry::RenameGroup(const std::string& newName, CZRGroupQuery* group) { return Rename(newName, group); }

ErrName CZRNameRegistry::RenameNamedObj(const std::string& newName, CZRNamedObjQuery* named) {
    return Rename(newName, named);
}

// Takes out every entry of the query, whatever the name, and tells from the change in size whether
// there was one.
ErrName CZRNameRegistry::RemoveQuery(const CZRAQuery* query) {
    const size_t before = m_Entries.size();
    std::erase_if(m_Entries, [query](const auto& e) { return e.second == query; });
    return m_Entries.size() == before ? ERR_NOTFOUND : nullptr;
}

bool CZRNameRegistry::ContainsQuery(const CZRAQuery* query) const {
    return std::any_of(m_Entries.begin(), m_Entries.end(), [query](const auto& e) { return e.second == query; });
}

bool CZRNameRegistry::ContainsEntry(const std::string& name, const CZRAQuery* query) const {
    auto [first, last] = m_Entries.equal_range(name);
    return std::any_of(first, last, [query](const auto& e) { return e.second == query; });
}

// Yields the first name in key order when the query has several. A null out just tests for
// presence, and on failure out is left untouched, which GetNamedObjName relies on.
ErrName CZRNameRegistry::FindNameOf(const CZRAQuery* query, std::string* out) const {
    for (const auto& [name, q] : m_Entries)
        if (q == query) {
            if (out) *out = name;
            return nullptr;
        }
    return ERR_NOTFOUND;
}

// The registries.

CZRNameRegistry& GetGroupRegistry() { return name_registry_detail::Get(name_registry_detail::kGroups); }
CZRNameRegistry& GetNamedObjRegistry() { return name_registry_detail::Get(name_registry_detail::kNamedObjs); }
CZRNameRegistry& GetTemplateNamedObjRegistry() { return name_registry_detail::Get(name_registry_detail::kTemplates); }

void ReleaseNameRegistries() {
    using namespace name_registry_detail;
    // Each query once, in registry order; the registries are emptied first so that the
    // destructors find nothing to take out.
    std::vector<CZRAQuery*> queries;
    for (int which = 0; which < kRegistryCount; ++which) {
        if (!Slot(which)) continue;
        Slot(which)->ForEachEntry([&](const std::string&, CZRAQuery* q) {
            // A query may sit in two registries or under two names; without this test it would be
            // deleted twice.
            if (std::find(queries.begin(), queries.end(), q) == queries.end()) queries.push_back(q);
        });
        Slot(which)->Clear();
    }
    // Two passes, so that every query lets go of its references while all the collected ones still
    // exist.
    for (CZRAQuery* q : queries) q->DropQueryReferences();
    for (CZRAQuery* q : queries) delete q;
    for (int which = 0; which < kRegistryCount; ++which) Slot(which).reset();
}

// Goes through Slot rather than Get so that removal creates no registry. Not finding the query is
// normal, so the results are dropped.
void RemoveQueryFromNameRegistries(const CZRAQuery* query) {
    using namespace name_registry_detail;
    for (int which = 0; which < kRegistryCount; ++which)
        if (Slot(which)) Slot(which)->RemoveQuery(query);
}

CZRGroupQuery* FindOrCreateGroup(const std::string& name) {
    CZRNameRegistry& reg = GetGroupRegistry();
    if (CZRGroupQuery* g = reg.FindGroup(name)) return g;
    CZRGroupQuery* g = CZRGroupQuery::Create();
    g->Start();
    reg.AddGroup(name, g);
    return g;
}

// The caller picks the registry, named objects or templates; the same name in the other one is a
// separate query. A new query is started before it becomes findable by name.
CZRNamedObjQuery* FindOrCreateNamedObj(CZRNameRegistry& registry, const std::string& name) {
    if (CZRNamedObjQuery* q = registry.FindNamedObj(name)) return q;
    CZRNamedObjQuery* q = CZRNamedObjQuery::Create();
    q->Start();
    registry.AddNamedObj(name, q);
    return q;
}

// Searches the named-objects registry only, not the templates, and returns an empty string for a
// query that isn't there.
std::string GetNamedObjName(const CZRAQuery* query) {
    std::string name;
    GetNamedObjRegistry().FindNameOf(query, &name);
    return name;
}

void PersistNameRegistries(CZRPersistStream& stream) {
    using namespace name_registry_detail;
    {
        CZRPersistSection section(stream, "NameRegistries");
        PersistRegistry(stream, kGroups, "GroupsRegMap", false);
        PersistRegistry(stream, kNamedObjs, "NamedObjectsRegMap", true);
        PersistRegistry(stream, kTemplates, "TemplateNamedObjectsRegMap", true);
    }
    PersistOtherQueries(stream);
}

// Saves the handles in list order, or replaces the whole list with the stored ones when loading.
void PersistHandleList(CZRPersistStream& stream, TQueryList& list, const char* section, const char* tag) {
    CZRPersistSection outer(stream, section);
    uint32_t count = static_cast<uint32_t>(list.size());
    {
        CZRPersistXMLSection properties(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (!stream.IsLoading) {
        for (uint16_t h : list) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistHandle(h, tag);
        }
        return;
    }
    // Cleared before the size check, so a refused count leaves the list empty, not with its old
    // handles. Each handle needs at least two bytes: a count of 10 with 19 bytes left throws.
    list.clear();
    if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 2 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    for (uint32_t i = 0; i < count; ++i) {
        CZRPersistXMLSection object(stream, "object");
        uint16_t h = 0xFFFF;
        stream.PersistHandle(h, tag);
        list.push_back(h);
    }
}
