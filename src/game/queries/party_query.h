// party_query.h -- the adventure's party: the list of units carried from map to map
// (TGameState::partyList) and the one query through which scripts read it.
//
// CZRPartyQuery copies the party list in its order at each refresh (at most every 1000 ms); its
// Contains and IsEmpty on an out-of-date list look at the party list itself. There is at most
// one party query a game: Get makes it on first use and gives it one reference of its own, which
// the map teardown releases; the global pointer is set when it is made or loaded and cleared by
// its destructor.
//
// The party operations change the list only in an adventure (TGameState::adventure); in any
// other game they do nothing. Joining sets the object's party flag (0x80000), which also marks
// its grid cell, and appends its handle unless it is already listed; leaving takes the handle
// out, clears the flag and recomputes the cell's flags.
#pragma once

#include "game/queries/query.h"

#include <cstdint>

class CZRMapObj;

constexpr uint32_t kPartyRefreshInterval = 1000;

class CZRPartyQuery : public CZRComplexQuery {
    ZR_DECLARE_CLASS()
public:
    // What the class registry's factory makes before Persist fills it.
    CZRPartyQuery() = default;
    // Clears the global pointer when it names this query.
    ~CZRPartyQuery() override;

    // XML-only section "CZRPartyQuery" around the complex query part; nothing else.
    void Persist(CZRPersistStream& stream) override;
    void Refresh() override;
    bool ContainsDirect(uint16_t handle) override;
    bool IsEmptyDirect() override;

    // The party query: the existing one, or a new started one holding one reference of its own.
    // Callers take their own references.
    static CZRPartyQuery* Get();
    // The party query, or null when none was made or loaded.
    static CZRPartyQuery* Current();
    // Releases the party query's own reference (the map teardown).
    static void ReleaseOwnReference();
    // Section "PartyQuery": the party query as the object reference "query" (null without one).
    // Loading makes a loaded party query the current one; a null reference or an object of
    // another class changes nothing.
    static void PersistParty(CZRPersistStream& stream);

private:
    explicit CZRPartyQuery(uint32_t refreshInterval) : CZRComplexQuery(refreshInterval) {}
};

// The party operations of an adventure (nothing in other games); see the header comment.
void AddToParty(CZRMapObj* obj);
void RemoveFromParty(CZRMapObj* obj);
// The same for the object of a handle (nothing for a handle that names no map object).
void AddToParty(uint16_t handle);
void RemoveFromParty(uint16_t handle);
