// name_registry.h -- the three registries that find groups and named objects by name, and the
// saving of every registry and query instance list with the game.
//
// A CZRNameRegistry is an ordered multimap from a name to a query. Names compare byte by byte
// (case matters; a name orders before every longer name that begins with it). A name may stand
// several times: a new entry goes after every earlier entry of the same name, so walks and
// Find see equal names in the order they were added. The same query may stand under several
// names. The registry neither counts references nor deletes queries: ReleaseNameRegistries
// (called by the query teardown) deletes the queries it holds, and a group or named query
// that is deleted otherwise takes its own entries out of the three registries first.
//
// The three registries of a game:
//   groups                 GetGroupRegistry()              CZRGroupQuery
//   named objects          GetNamedObjRegistry()           CZRNamedObjQuery of ordinary objects
//                                                          (map areas among them)
//   template named objects GetTemplateNamedObjRegistry()   CZRNamedObjQuery of template objects
// Each is made empty at first use and freed by ReleaseNameRegistries.
//
// PersistNameRegistries writes and reads, in this order: section "NameRegistries" with
// "GroupsRegMap", "NamedObjectsRegMap" and "TemplateNamedObjectsRegMap" (each "count", then
// per entry "name" and "data", an object reference), then section "OtherQueries" with the
// instance lists of every query kind and the party query. Loading replaces each registry by a
// new one filled from the stream; an entry whose object is null or of the wrong class stops
// the load with "INVALIDFORMAT". A pair (name, query) already present is not added twice (a
// query whose first reference is its entry registers itself while its own data is read), so
// save, load and save again write the same bytes.
//
// Game thread only.
#pragma once

#include "engine/core/errors.h"
#include "game/queries/query.h"

#include <map>
#include <string>

class CZRGroupQuery;
class CZRNamedObjQuery;
class CZRPersistStream;

class CZRNameRegistry {
public:
    // The query of the first entry of that name; null when no entry has it ("NOTFOUND").
    CZRAQuery* Find(const std::string& name) const;
    // Find, seen as a group or a named query; null also when the first entry is of another kind.
    CZRGroupQuery* FindGroup(const std::string& name) const;
    CZRNamedObjQuery* FindNamedObj(const std::string& name) const;

    // Adds an entry, also when the name is taken or the same pair is present.
    void AddGroup(const std::string& name, CZRGroupQuery* group);
    void AddNamedObj(const std::string& name, CZRNamedObjQuery* named);

    // Moves the first entry (in name order) whose value is the query to the new name; other
    // entries of the query keep theirs. "NOTFOUND" when the query has no entry.
    ErrName RenameGroup(const std::string& newName, CZRGroupQuery* group);
    ErrName RenameNamedObj(const std::string& newName, CZRNamedObjQuery* named);

    // Removes every entry of the query; "NOTFOUND" when there was none.
    ErrName RemoveQuery(const CZRAQuery* query);
    bool ContainsQuery(const CZRAQuery* query) const;
    // Whether this very pair stands in the registry.
    bool ContainsEntry(const std::string& name, const CZRAQuery* query) const;
    // Copies the name of the first entry of the query; "NOTFOUND" (out untouched) when none.
    ErrName FindNameOf(const CZRAQuery* query, std::string* out) const;

    size_t GetCount() const { return m_Entries.size(); }
    bool IsEmpty() const { return m_Entries.empty(); }
    // Calls f(name, query) on every entry in name order (equal names in entry order). f must
    // not change this registry.
    template <class F> void ForEachEntry(F f) const {
        for (const auto& [name, q] : m_Entries) f(name, q);
    }
    // Drops every entry; the queries are left alone.
    void Clear() { m_Entries.clear(); }

private:
    ErrName Rename(const std::string& newName, CZRAQuery* query);

    // std::string orders byte by byte as unsigned characters; a multimap puts a new key after
    // the equal ones already present.
    std::multimap<std::string, CZRAQuery*> m_Entries;
};

// The registries of the current game, each made empty at first use.
CZRNameRegistry& GetGroupRegistry();
CZRNameRegistry& GetNamedObjRegistry();
CZRNameRegistry& GetTemplateNamedObjRegistry();

// Deletes every query that stands in the three registries (each once, whatever its references),
// then frees the registries. Part of ReleaseAllQueries; tests call it to start clean.
void ReleaseNameRegistries();

// Takes every entry of the query out of the three registries (those that exist); a group or
// named query that is deleted calls it.
void RemoveQueryFromNameRegistries(const CZRAQuery* query);

// The group of that name in the groups registry; when there is none, a new started group
// registered under the name.
CZRGroupQuery* FindOrCreateGroup(const std::string& name);
// The same for a named query in the given registry (the named-objects or template registry).
CZRNamedObjQuery* FindOrCreateNamedObj(CZRNameRegistry& registry, const std::string& name);

// The name of the query's first entry in the named-objects registry, or an empty text.
std::string GetNamedObjName(const CZRAQuery* query);

// Saves or loads the three registries and the query instance lists (see the header comment).
// Throws the stream's CZRPersistException.
void PersistNameRegistries(CZRPersistStream& stream);

// Section `section` { XML "properties" { "count" }, count times XML "object" { 16-bit handle
// under `tag` } }. Loading empties the list first and refuses a count the bytes left cannot hold.
void PersistHandleList(CZRPersistStream& stream, TQueryList& list, const char* section, const char* tag);
