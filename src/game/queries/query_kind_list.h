// query_kind_list.h -- saving and loading a query kind's instance list.
//
// Section `section` { XML "properties" { "count" }, count times XML "object" { object reference
// `tag` } }. Loading empties the list without deleting anything, refuses a count larger than
// the bytes left could hold, skips references that are null or of another class (a kind's list
// only ever holds queries of that kind; what it skips the teardown still deletes), and lists a
// query named twice once, so that deleting the kind deletes it once.
#pragma once

#include "engine/core/errors.h"
#include "game/world/world.h"
#include "object/persist_stream.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <vector>

// A kind's instance list, one per world, so that a game beside another finds only its own
// queries. The process's world is never destroyed, so queries held by script threads can still
// be released while the program exits.
template <class Q> struct TQueryKindList {
    std::vector<Q*> list;
};
template <class Q>
std::vector<Q*>& QueryKindStorage() {
    std::unique_ptr<TQueryKindList<Q>>& part = GetWorld().Part<TQueryKindList<Q>>();
    if (!part) part = std::make_unique<TQueryKindList<Q>>();
    return part->list;
}

template <class Q>
void PersistQueryKindList(CZRPersistStream& stream, std::vector<Q*>& list, const char* section, const char* tag) {
    CZRPersistSection outer(stream, section);
    uint32_t count = static_cast<uint32_t>(list.size());
    {
        CZRPersistXMLSection properties(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (!stream.IsLoading) {
        for (Q* q : list) {
            CZRPersistXMLSection object(stream, "object");
            stream.PersistObject(q, tag, 0);
        }
        return;
    }
    list.clear();
    // Every reference takes at least two bytes.
    if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 2 > port->Remaining())
        throw CZRPersistException(ERR_INVALIDFORMAT);
    for (uint32_t i = 0; i < count; ++i) {
        CZRPersistXMLSection object(stream, "object");
        CZRPersistent* p = stream.PersistObject(nullptr, tag, 0);
        auto* q = p ? ZrCast<Q>(PersistentAsObject(p)) : nullptr;
        if (q && std::find(list.begin(), list.end(), q) == list.end()) list.push_back(q);
    }
}

// Removes q from list (the first entry; later entries move up).
template <class Q> void EraseQueryFromKindList(std::vector<Q*>& list, Q* q) {
    auto it = std::find(list.begin(), list.end(), q);
    if (it != list.end()) list.erase(it);
}

// Deletes every query of a kind list, whatever its references.
template <class Q> void DeleteQueryKindList(std::vector<Q*>& list) {
    while (!list.empty()) delete list.front();
}
