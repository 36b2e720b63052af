/*
 * Keeps lists of object handles under names, in one registry of plain groups and two of
 * named-object queries. FindOrCreate hands out a raw pointer while the registry's map keeps
 * ownership, so ResetGroupRegistry ends the life of every pointer obtained this way.
 */
#include "game/queries/group_registry.h"

#include "object/persist_stream.h"
#include "object/thread_manager.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRGroupQuery, CZRAQuery, "CZRGroupQuery")
ZR_IMPLEMENT_CLASS(CZRNamedObjQuery, CZRGroupQuery, "CZRNamedObjQuery")

void CZRGroupQuery::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "GroupQuery");
    CZRThreadable::Persist(stream);
    uint32_t count = static_cast<uint32_t>(m_List.size());
    stream.PersistDword(count, "count");
    if (stream.IsLoading) {
        m_List.clear();
        // The check counts two bytes for each handle, so a count of 1000 needs 2000 bytes left in
        // the port. It comes before the loop so that a damaged count cannot grow the list without
        // bound. The product is 64-bit because doubling 0x80000000 in 32 bits would give 0.
        if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 2 > port->Remaining())
            throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t h = stream.IsLoading ? uint16_t{0xFFFF} : m_List[i];
        stream.PersistHandle(h, "handle");
        if (stream.IsLoading) m_List.push_back(h);
    }
}

void CZRGroupQuery::AddObj(uint16_t handle) {
    if (!Contains(handle)) m_List.push_back(handle);
}

void CZRGroupQuery::RemoveObj(uint16_t handle) {
    // The remaining handles keep their order, and a handle that is not listed changes nothing.
    m_List.erase(std::remove(m_List.begin(), m_List.end(), handle), m_List.end());
}

bool CZRGroupQuery::Contains(uint16_t handle) {
    return std::find(m_List.begin(), m_List.end(), handle) != m_List.end();
}

CZRGroupQuery* CZRNameRegistry::Find(const std::string& name) const {
    auto it = m_Groups.find(name);
    return it == m_Groups.end() ? nullptr : it->second.get();
}

CZRGroupQuery* CZRNameRegistry::FindOrCreate(const std::string& name) {
    if (CZRGroupQuery* g = Find(name)) return g;
    std::unique_ptr<CZRGroupQuery> g;
    if (m_Named) {
        g = std::make_unique<CZRNamedObjQuery>(GetGameScheduler(0), true);
    } else {
        g = std::make_unique<CZRGroupQuery>(GetGameScheduler(0), true);
        g->Start();
    }
    // The pointer is taken before the move into the map, which leaves g null.
    CZRGroupQuery* raw = g.get();
    m_Groups.emplace(name, std::move(g));
    return raw;
}

CZRNameRegistry& GetGroupRegistry() {
    static CZRNameRegistry registry;
    return registry;
}

CZRNameRegistry& GetNamedObjRegistry() {
    static CZRNameRegistry registry(true);
    return registry;
}

CZRNameRegistry& GetTemplateNamedObjRegistry() {
    static CZRNameRegistry registry(true);
    return registry;
}

void ResetGroupRegistry() {
    GetGroupRegistry().Clear();
    GetNamedObjRegistry().Clear();
    GetTemplateNamedObjRegistry().Clear();
}
