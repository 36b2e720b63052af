#include "game/queries/party_query.h"

#include "game/queries/object_queries.h"
#include "game/queries/query_world_test.h"
#include "game/units/unit_links.h"
#include "game/world/world.h"

#include <vector>

namespace party_query_test_detail {

std::string SaveParty(CZRPersistStream&& stream) {
    return zrtest::SaveThrough(std::move(stream), CZRPartyQuery::PersistParty);
}

ErrName LoadParty(const std::string& bytes) {
    return zrtest::LoadThrough(bytes, CZRPartyQuery::PersistParty);
}

}  // namespace party_query_test_detail

using party_query_test_detail::LoadParty;
using party_query_test_detail::SaveParty;

using PartyQueryTest = QueryWorldTest;

TEST_F(PartyQueryTest, OneQueryThatFollowsThePartyList) {
    At(5000);
    // Living objects: the purge thread drops handles of none.
    const uint16_t u12 = H(Spawn("Walker", 100, 100)), u40 = H(Spawn("Walker", 200, 100));
    const uint16_t u7 = H(Spawn("Walker", 300, 100)), u3 = H(Spawn("Walker", 400, 100));
    std::vector<uint16_t>& party = GetWorld().State().partyList;
    party = {u12, u40, u7};
    CZRPartyQuery* q = CZRPartyQuery::Get();
    EXPECT_EQ(CZRPartyQuery::Get(), q);
    EXPECT_EQ(CZRPartyQuery::Current(), q);
    EXPECT_EQ(q->GetRefCount(), 1);  // its own reference only
    EXPECT_EQ(q->GetList(), (TQueryList{u12, u40, u7}));
    EXPECT_EQ(q->GetNextRefresh(), 6000u);

    // Before the next refresh the stored list answers.
    party = {u40, u3};
    At(5999);
    EXPECT_EQ(q->GetList(), (TQueryList{u12, u40, u7}));
    EXPECT_TRUE(q->Contains(u7));
    EXPECT_FALSE(q->Contains(u3));
    // From then on the party list itself answers, and the list stays due.
    At(6000);
    EXPECT_TRUE(q->Contains(u3));
    EXPECT_FALSE(q->Contains(u7));
    party.clear();
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_EQ(q->GetNextRefresh(), 6000u);
    party = {u40, u3};
    EXPECT_FALSE(q->IsEmpty());
    EXPECT_EQ(q->GetList(), (TQueryList{u40, u3}));
    EXPECT_EQ(q->GetNextRefresh(), 7000u);
}

TEST_F(PartyQueryTest, TheTeardownReleasesItsOwnReference) {
    // Only its own reference: the teardown deletes it and the pointer is cleared.
    CZRPartyQuery::Get();
    ReleaseAllQueries();
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());
    // A script still holds it: it goes with the teardown all the same, exactly once.
    CZRPartyQuery* q = CZRPartyQuery::Get();
    q->AddRef();
    EXPECT_EQ(q->GetRefCount(), 2);
    ReleaseAllQueries();
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);
    EXPECT_TRUE(CZRComplexQuery::LiveQueries().empty());
    // A new game makes a new one.
    EXPECT_NE(CZRPartyQuery::Get(), nullptr);
}

TEST_F(PartyQueryTest, PersistenceRoundTrip) {
    // No party query: a null reference, and loading it makes none.
    const std::string none = SaveParty(CZRPersistStreamSave());
    ASSERT_EQ(LoadParty(none), nullptr);
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);

    At(2500);
    CZRPartyQuery::Get()->AddRef();
    const std::string xml = SaveParty(CZRPersistStreamSaveXML());
    for (const char* part : {"PartyQuery", "CZRPartyQuery", "CZRComplexQuery", "<refcount>2</refcount>",
                             "<next_refresh>2500</next_refresh>", "<refresh_interval>1000</refresh_interval>"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    const std::string bytes = SaveParty(CZRPersistStreamSave());
    ReleaseAllQueries();
    ASSERT_EQ(CZRPartyQuery::Current(), nullptr);

    ASSERT_EQ(LoadParty(bytes), nullptr);
    CZRPartyQuery* loaded = CZRPartyQuery::Current();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(CZRPartyQuery::Get(), loaded);
    EXPECT_EQ(loaded->GetRefCount(), 2);
    EXPECT_EQ(loaded->GetNextRefresh(), 2500u);
    EXPECT_EQ(SaveParty(CZRPersistStreamSave()), bytes);
    const uint16_t member = H(Spawn("Walker", 100, 100));
    GetWorld().State().partyList = {member};
    EXPECT_EQ(loaded->GetList(), TQueryList{member});
    ReleaseAllQueries();
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);

    // A reference of another class is not taken for the party query.
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] {
                  CZRPersistSection section(save, "PartyQuery");
                  save.PersistObject(CZRObjQuery::FindOrCreate(5), "query", 0);
              }),
              nullptr);
    const std::string other = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    ReleaseAllQueries();
    ASSERT_EQ(LoadParty(other), nullptr);
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);
}

TEST_F(PartyQueryTest, JoiningAndLeavingTheAdventuresParty) {
    std::vector<uint16_t>& party = GetWorld().State().partyList;
    CZRScriptObj* a = Spawn("Walker", 100, 100);
    CZRScriptObj* b = Spawn("Walker", 120, 100);  // the same grid cell
    TObjCell* cell = map->GetObjGrid().CellAt(100, 100);
    ASSERT_EQ(cell, map->GetObjGrid().CellAt(120, 100));

    // Not an adventure: nothing happens.
    AddToParty(a);
    EXPECT_TRUE(party.empty());
    EXPECT_EQ(a->dwFlags & kMapObjPartyMember, 0u);
    EXPECT_EQ(cell->flags & kMapObjPartyMember, 0u);

    GetWorld().State().adventure = true;
    AddToParty(a);
    GetWorld().Ports().unitServices.Get().AddToParty(H(b));  // what the units' party native calls
    AddToParty(a);                       // listed once
    AddToParty(uint16_t{0xFFFF});
    AddToParty(static_cast<CZRMapObj*>(nullptr));
    EXPECT_EQ(party, (std::vector<uint16_t>{H(a), H(b)}));
    EXPECT_NE(a->dwFlags & kMapObjPartyMember, 0u);
    EXPECT_NE(b->dwFlags & kMapObjPartyMember, 0u);
    EXPECT_NE(cell->flags & kMapObjPartyMember, 0u);

    // The cell keeps the flag while another member stands in it.
    RemoveFromParty(a);
    EXPECT_EQ(party, std::vector<uint16_t>{H(b)});
    EXPECT_EQ(a->dwFlags & kMapObjPartyMember, 0u);
    EXPECT_NE(cell->flags & kMapObjPartyMember, 0u);
    GetWorld().Ports().unitServices.Get().RemoveFromParty(H(b));
    EXPECT_TRUE(party.empty());
    EXPECT_EQ(cell->flags & kMapObjPartyMember, 0u);

    // Leaving is ignored outside an adventure too.
    AddToParty(a);
    GetWorld().State().adventure = false;
    RemoveFromParty(a);
    EXPECT_EQ(party, std::vector<uint16_t>{H(a)});
    EXPECT_NE(a->dwFlags & kMapObjPartyMember, 0u);
}
