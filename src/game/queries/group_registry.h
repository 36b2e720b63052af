// group_registry.h -- named groups of objects that scripts build.
//
// A group is a query holding object handles in the order they joined (each once). The registry
// owns its groups and finds them by exact name. Groups take synchronised handles like every
// query, so they are made only by synchronised code. The refresh of queries and the saving of
// the registries come with the query subsystem; until then the registry lives for the game's
// run only.
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

class CZRGroupQuery : public CZRAQuery {
    ZR_DECLARE_CLASS()
public:
    using CZRAQuery::CZRAQuery;
    void Persist(CZRPersistStream& stream) override;

    // Starts the refresh (nothing to refresh for a plain group).
    void Start() {}
    void AddObj(uint16_t handle);
    void RemoveObj(uint16_t handle);
    bool Contains(uint16_t handle) override;
    const std::deque<uint16_t>& Handles() const { return m_List; }
};

// A named object: a group registered under a name in the named-object registry (or, for
// template objects, in the template registry).
class CZRNamedObjQuery : public CZRGroupQuery {
    ZR_DECLARE_CLASS()
public:
    using CZRGroupQuery::CZRGroupQuery;
};

class CZRNameRegistry {
public:
    // named: the registry makes CZRNamedObjQuery entries (the named-object registries).
    explicit CZRNameRegistry(bool named = false) : m_Named(named) {}

    // The group of that name, or null.
    CZRGroupQuery* Find(const std::string& name) const;
    // The group of that name, made, started and registered when there is none.
    CZRGroupQuery* FindOrCreate(const std::string& name);
    // Calls f on every group once, in name order.
    template <class F> void ForEachGroup(F f) const {
        for (const auto& [name, g] : m_Groups) f(*g);
    }
    // Calls f(name, group) on every entry, in the registry's (name) order.
    template <class F> void ForEachEntry(F f) const {
        for (const auto& [name, g] : m_Groups) f(name, *g);
    }
    void Clear() { m_Groups.clear(); }

private:
    std::map<std::string, std::unique_ptr<CZRGroupQuery>> m_Groups;
    bool m_Named = false;
};

CZRNameRegistry& GetGroupRegistry();
// The registry of named objects, and the one of named template objects (the objects that
// spawning copies), each made at first use.
CZRNameRegistry& GetNamedObjRegistry();
CZRNameRegistry& GetTemplateNamedObjRegistry();
// Deletes every group and named object of the three registries. For tests and the end of a game.
void ResetGroupRegistry();
