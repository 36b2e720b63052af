/*
 * Gives scripts one query over the world's party list, and changes that list when objects join or
 * leave. The pointer to the query sits in a slot of the world, set by Get or PersistParty and
 * cleared by the destructor. Refresh copies partyList while the direct tests read it in place, so
 * the join and leave functions need not touch the query.
 */
#include "game/queries/party_query.h"

#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "script/script_value.h"

#include <algorithm>

ZR_IMPLEMENT_CLASS(CZRPartyQuery, CZRComplexQuery, "CZRPartyQuery")

namespace party_query_detail {

// The game's party query, kept in the world (not owned: the party query lives as a query does).
struct TPartySlot {
    CZRPartyQuery* party = nullptr;
};

// Returns a reference, so the same call serves to read the slot and to set it. The slot is made on
// first use.
CZRPartyQuery*& PartyPointer() {
    std::unique_ptr<TPartySlot>& slot = GetWorld().Part<TPartySlot>();
    if (!slot) slot = std::make_unique<TPartySlot>();
    return slot->party;
}

CZRMapObj* MapObjOf(uint16_t handle) {
    // A frame registered for script references is no object.
    if (handle == 0xFFFF || IsScriptBlockHandle(handle)) return nullptr;
    void* entry = GetHandleObject(handle);
    return entry ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(entry)) : nullptr;
}

}  // namespace party_query_detail

using party_query_detail::PartyPointer;

CZRPartyQuery::~CZRPartyQuery() {
    // Only the current query may clear the slot; destroying another instance must leave the
    // pointer alone.
    if (PartyPointer() == this) PartyPointer() = nullptr;
}

CZRPartyQuery* CZRPartyQuery::Get() {
    if (!PartyPointer()) {
        auto* q = new CZRPartyQuery(kPartyRefreshInterval);
        PartyPointer() = q;
        q->Start();
        q->AddRef();
    }
    return PartyPointer();
}

CZRPartyQuery* CZRPartyQuery::Current() { return PartyPointer(); }

void CZRPartyQuery::ReleaseOwnReference() {
    // q is a copy of the pointer: if Release deletes the query, its destructor resets the slot
    // during this call.
    if (CZRPartyQuery* q = PartyPointer()) q->Release();
}

void CZRPartyQuery::PersistParty(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "PartyQuery");
    CZRPersistent* p = stream.PersistObject(stream.IsLoading ? nullptr : PartyPointer(), "query", 0);
    if (!stream.IsLoading || !p) return;
    // No AddRef here: the reference count is saved with the query, so its own reference comes back
    // with the load.
    if (auto* q = ZrCast<CZRPartyQuery>(PersistentAsObject(p))) PartyPointer() = q;
}

void CZRPartyQuery::Refresh() {
    CZRComplexQuery::Refresh();
    const std::vector<uint16_t>& party = GetWorld().State().partyList;
    m_List.assign(party.begin(), party.end());
}

bool CZRPartyQuery::ContainsDirect(uint16_t handle) {
    const std::vector<uint16_t>& party = GetWorld().State().partyList;
    return std::find(party.begin(), party.end(), handle) != party.end();
}

bool CZRPartyQuery::IsEmptyDirect() { return GetWorld().State().partyList.empty(); }

void CZRPartyQuery::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "CZRPartyQuery");
    CZRComplexQuery::Persist(stream);
}

// The party operations.

void AddToParty(CZRMapObj* obj) {
    if (!obj || !GetWorld().State().adventure) return;
    const auto handle = static_cast<uint16_t>(obj->GetHandle());
    if (handle == 0xFFFF) return;
    // Done before the duplicate test, so a repeated call still makes sure the flag is set.
    obj->SetMapFlags(kMapObjPartyMember);
    std::vector<uint16_t>& party = GetWorld().State().partyList;
    if (std::find(party.begin(), party.end(), handle) == party.end()) party.push_back(handle);
}

void RemoveFromParty(CZRMapObj* obj) {
    if (!obj || !GetWorld().State().adventure) return;
    std::vector<uint16_t>& party = GetWorld().State().partyList;
    const auto handle = static_cast<uint16_t>(obj->GetHandle());
    // The remaining members keep their order, and a handle that is not listed changes nothing.
    party.erase(std::remove(party.begin(), party.end(), handle), party.end());
    obj->ClearObjFlags(kMapObjPartyMember);
}

void AddToParty(uint16_t handle) { AddToParty(party_query_detail::MapObjOf(handle)); }

void RemoveFromParty(uint16_t handle) { RemoveFromParty(party_query_detail::MapObjOf(handle)); }
