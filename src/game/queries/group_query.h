// group_query.h -- groups and named objects: queries whose members enter and leave only by
// explicit calls, found by name through the registries (name_registry.h), and the spawning of
// copies of template objects.
//
// A group keeps three handle lists: its members (the query's list, in order of entry, each
// once), the template objects listed in it (only in a running game: in the editor templates are
// ordinary members) and the copies its last spawn made. It never refreshes; the query base's
// purge thread drops members that died. Its name is the name of its entry in the groups
// registry. A new group holds one reference (its registry entry's).
//
// A named query is a group of at most one object, registered in the named-objects registry or,
// for a template object, in the template registry; the object keeps the named query's handle
// (CZRScriptObj::GetName and SetName). Several objects may bear one name: each has its own named
// query, and the registry holds one entry per query under that name.
//
// Spawning copies a template (an object with the template flag 0x8000000, kept out of play) with
// the AI's notices switched off until the copy is complete: template flag cleared, unit flag set
// (and the hero flag for heroes), party flag handed to the game's party, placed at the
// template's position and direction (or into a holder), given every name the template bears in
// the template registry, entered into every group that lists the template as a template, and
// given new items of exactly the template's item types; then the AI is told of the copy. A
// template that is not a unit makes no copy (the map is at fault; it is reported to the script
// error reporter and skipped).
//
// Saved forms: a group writes its thread part, "refcount", "name", then "QueryList" (item tag
// "data"), "TemplatesList" and "JustSpawnedList" (item tag "template_object"); a named query
// its thread part, "refcount", "whichregistry" (0 named objects, 1 templates), "name" and
// "QueryList". A group or named query without a registry entry cannot be saved ("NOTFOUND").
// Loading registers the query under the saved name (moving its entry when it has one).
//
// Game thread only.
#pragma once

#include "game/queries/query.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRMapObj;
class CZRNameRegistry;

class CZRGroupQuery : public CZRAQuery {
    ZR_DECLARE_CLASS()
public:
    // What the class registry's factory makes before Persist fills it.
    CZRGroupQuery() = default;
    // A new group on the game's synchronised scheduler with one reference; not started, not
    // registered (the creator starts and registers it).
    static CZRGroupQuery* Create();
    // Takes the query's entries out of the three registries.
    ~CZRGroupQuery() override;

    void Persist(CZRPersistStream& stream) override;
    // The group has an entry in the groups registry.
    bool IsValid() override;

    // Whether a member handle resolves to this very object.
    virtual bool ContainsObj(const CZRMapObj* obj);
    // Outside the editor a template object goes to the templates list, anything else to the
    // members; nothing when the handle is already in that list.
    virtual void AddObj(CZRMapObj* obj);
    // AddObj of the handle's map object; nothing for a handle that names none.
    void AddHandle(uint16_t handle);
    // Takes the handle out of the members (the templates list is never touched).
    void RemoveObj(uint16_t handle);
    void RemoveObj(const CZRMapObj* obj);

    // Every unit member and template unit: experience = the threshold of (its level + delta).
    void ModLevel(int32_t delta);
    // One copy of each template, in templates-list order, at the templates' positions (or into
    // the holder); answers the just-spawned list, which each spawn replaces.
    const TQueryList& SpawnGroup();
    const TQueryList& SpawnGroupInHolder(CZRMapObj* holder);

    const TQueryList& Handles() const { return m_List; }
    const TQueryList& Templates() const { return m_Templates; }
    const TQueryList& JustSpawned() const { return m_JustSpawned; }

protected:
    CZRGroupQuery(CZRThreadManager* scheduler, bool synchronised);
    // The thread part and "refcount" of both kinds.
    void PersistQueryBase(CZRPersistStream& stream);

    TQueryList m_Templates;
    TQueryList m_JustSpawned;
};

class CZRNamedObjQuery : public CZRGroupQuery {
    ZR_DECLARE_CLASS()
public:
    CZRNamedObjQuery() = default;
    // A new named query with one reference; not started, not registered.
    static CZRNamedObjQuery* Create();

    void Persist(CZRPersistStream& stream) override;
    // The query has an entry in the named-objects registry (the template registry is not asked).
    bool IsValid() override;
    // A named query takes objects through SetObject.
    void AddObj(CZRMapObj* obj) override { SetObject(obj); }

    // Drops dead members; an empty query takes the object (and becomes the object's named
    // query); a query whose object lives makes a second named query under the same name in the
    // registry that holds this one, which takes the object. Without an entry in either registry
    // the object is not taken.
    void SetObject(CZRMapObj* obj);
    // The object, or null.
    CZRMapObj* GetObject();
    // One copy of the named template; null when the query holds no template unit.
    CZRMapObj* SpawnNamed();

    // The registry that holds this query (named objects first, then templates), or null.
    CZRNameRegistry* FindOwnRegistry() const;

private:
    using CZRGroupQuery::CZRGroupQuery;
};

// Every group of the groups registry once, in registry order.
std::vector<CZRGroupQuery*> GetAllGroups();
