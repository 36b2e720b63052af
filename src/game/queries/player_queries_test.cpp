/*
 * Checks the two player-selected query kinds in a small spawned world: which objects they list and
 * in what order, how answers change around the next refresh time, and what survives saving and
 * loading. The helpers build owner flags and send one kind's instance list through a stream, so
 * the persistence steps run alike for both kinds. FindOrCreate shares a query between equal
 * arguments, so a test that needs a fresh one deletes the old ones first.
 */
#include "game/queries/player_queries.h"

#include "game/queries/query_world_test.h"
#include "game/world/world.h"

#include <vector>

using PlayerQueriesTest = QueryWorldTest;

namespace player_queries_test_detail {

// The owner is a single bit at the player's number: Owner(3) adds 0x8 to the unit flag, and extra
// ORs in state such as the template bit.
uint32_t Owner(int32_t player, uint32_t extra = 0) { return kMapObjUnit | (1u << player) | extra; }

// One static function per kind serves both directions, because the stream decides whether it saves
// or loads.
zrtest::TPersistBody KindInstances(bool flags) {
    return flags ? zrtest::TPersistBody(CZRPlayerFlagsQuery::PersistInstances)
                 : zrtest::TPersistBody(CZRClassPlayerAreaQuery::PersistInstances);
}

// Takes the stream as an rvalue so that the caller picks binary or XML with a temporary.
std::string SaveKind(CZRPersistStream&& stream, bool flags) {
    return zrtest::SaveThrough(std::move(stream), KindInstances(flags));
}

// Answers null when the load succeeds, else the name of the error.
ErrName LoadKind(const std::string& bytes, bool flags) {
    return zrtest::LoadThrough(bytes, KindInstances(flags));
}

}  // namespace player_queries_test_detail

using player_queries_test_detail::LoadKind;
using player_queries_test_detail::Owner;
using player_queries_test_detail::SaveKind;

TEST_F(PlayerQueriesTest, ClassPlayerListsThePlayersLivingObjectsInGridOrder) {
    // Walkers of player 1 in three cells, listed by rows from the top, then columns, then in the
    // order they joined their cell.
    CZRScriptObj* right = Spawn("Walker", 3000, 100, Owner(1));
    // Shares a cell with sameCell but joins it first, so it is listed first.
    CZRScriptObj* left = Spawn("Bowman", 100, 100, Owner(1));  // a descendant of Walker
    // Spawned before sameCell yet expected last, since the row outranks the spawn order.
    CZRScriptObj* low = Spawn("Walker", 100, 3000, Owner(1));
    CZRScriptObj* sameCell = Spawn("Walker", 120, 110, Owner(1));
    // Not listed: another player's, a dead one, a template, another class.
    Spawn("Walker", 200, 200, Owner(2));
    // Health is cleared after spawning, so the life test has to leave this one out, not its class
    // or owner.
    Spawn("Walker", 210, 200, Owner(1))->health = 0;
    Spawn("Walker", 220, 200, Owner(1, kMapObjTemplate));
    Spawn("Hut", 230, 200, Owner(1));

    CZRClassPlayerAreaQuery* q = CZRClassPlayerAreaQuery::FindOrCreate(1, "Walker");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(CZRClassPlayerAreaQuery::FindOrCreate(1, "Walker"), q);
    EXPECT_NE(CZRClassPlayerAreaQuery::FindOrCreate(2, "Walker"), q);
    EXPECT_EQ(q->GetRefreshInterval(), kClassPlayerAreaRefreshInterval);
    EXPECT_EQ(q->GetList(), (TQueryList{H(left), H(sameCell), H(right), H(low)}));
    // An unregistered class name still gives a query, one whose list stays empty.
    EXPECT_TRUE(CZRClassPlayerAreaQuery::FindOrCreate(1, "Nobody")->GetList().empty());
    // Player numbers outside the player table make no query.
    EXPECT_EQ(CZRClassPlayerAreaQuery::FindOrCreate(16, "Walker"), nullptr);
    EXPECT_EQ(CZRClassPlayerAreaQuery::FindOrCreate(-1, "Walker"), nullptr);
    EXPECT_EQ(CZRPlayerFlagsQuery::FindOrCreate(16, kRelationEnemy, "Walker"), nullptr);
}

TEST_F(PlayerQueriesTest, RelationsSelectTheOwners) {
    // Player 2 is at war with player 5 only and may control players 1 and 3.
    TPlayerRecord& p2 = GetWorld().State().players[2];
    // Bit 5 is 0x20, so the friendly mask is 0xFFDF, which includes player 2 itself.
    p2.enemyMask = 1u << 5;
    // The mask is 0xA and lacks player 2's own bit, so its own walker is not expected among the
    // controllable ones.
    p2.controlflags = (1u << 1) | (1u << 3);
    std::vector<uint16_t> of(8);
    // One walker per player from left to right, so grid order equals player order.
    for (int32_t p = 0; p < 8; ++p) of[static_cast<size_t>(p)] = H(Spawn("Walker", 100 + p * 300, 100, Owner(p)));
    // Player 3 is both friendly and controllable here, so this walker shows the exclusion in both
    // relations.
    const uint16_t invulnerable3 = H(Spawn("Walker", 100, 600, Owner(3, kMapObjInvulnerable)));
    const uint16_t invulnerable5 = H(Spawn("Walker", 400, 600, Owner(5, kMapObjInvulnerable)));
    const uint16_t hut1 = H(Spawn("Hut", 700, 600, Owner(1)));
    const uint16_t dead5 = H(Spawn("Walker", 1000, 600, Owner(5)));
    // Reaches the walker just spawned through the end of the fixture's list, so no other Spawn may
    // come between.
    static_cast<CZRScriptObj*>(objects.back())->health = 0;

    struct Case {
        const char* what;
        int32_t relation;
        const char* cls;
        TQueryList expected;
    };
    const Case cases[] = {
        {"friendly: all but player 5, its own too; no invulnerable", kRelationFriendly, "Walker",
         {of[0], of[1], of[2], of[3], of[4], of[6], of[7]}},
        {"enemy: player 5, invulnerable kept, dead left out", kRelationEnemy, "Walker", {of[5], invulnerable5}},
        {"controllable: players 1 and 3", kRelationControllable, "Walker", {of[1], of[3]}},
        {"the class name Object takes every class", kRelationControllable, "Object", {of[1], of[3], hut1}},
        {"an unknown relation lists nothing", 4, "Walker", {}},
        {"an unknown class lists nothing", kRelationEnemy, "Nobody", {}},
    };
    // Includes the objects a case must not list, so Contains is tested for false answers too.
    const std::vector<uint16_t> all = {of[0], of[1], of[2], of[3], of[4], of[5], of[6], of[7],
                                       invulnerable3, invulnerable5, hut1, dead5};
    for (const Case& c : cases) {
        // A new query's next refresh is its creation time, so it is due at once, and after the
        // refresh the next is 0 + 4000.
        At(0);
        CZRPlayerFlagsQuery* q = CZRPlayerFlagsQuery::FindOrCreate(2, c.relation, c.cls);
        ASSERT_NE(q, nullptr);
        // The direct tests (the list is due) answer what the refresh then lists.
        ASSERT_TRUE(q->IsDue());
        EXPECT_EQ(q->IsEmpty(), c.expected.empty()) << c.what;
        // These tests come before GetList, whose refresh would end the due state and let the
        // stored list answer instead.
        for (uint16_t h : all) {
            const bool listed = std::find(c.expected.begin(), c.expected.end(), h) != c.expected.end();
            EXPECT_EQ(q->Contains(h), listed) << c.what << " handle " << h;
        }
        EXPECT_EQ(q->GetList(), c.expected) << c.what;
        EXPECT_EQ(q->GetNextRefresh(), kPlayerFlagsRefreshInterval);
        CZRPlayerFlagsQuery::DeleteAll();
    }
    // The mask follows the player's record at each use.
    CZRPlayerFlagsQuery* enemy = CZRPlayerFlagsQuery::FindOrCreate(2, kRelationEnemy, "Walker");
    // The two are player 5's plain and invulnerable walkers; this read stores them until 4000.
    EXPECT_EQ(enemy->GetList().size(), 2u);
    p2.enemyMask = 1u << 6;
    EXPECT_TRUE(enemy->Contains(of[5]));  // not due: the stored list answers
    // The due check includes the refresh time itself, so at exactly 4000 the direct tests read the
    // new mask.
    At(kPlayerFlagsRefreshInterval);
    EXPECT_FALSE(enemy->Contains(of[5]));
    EXPECT_TRUE(enemy->Contains(of[6]));
    EXPECT_EQ(enemy->GetList(), TQueryList{of[6]});
}

TEST_F(PlayerQueriesTest, PersistenceRoundTripAndPlayerRefusals) {
    At(700);
    // FindOrCreate takes no reference, so this AddRef makes the saved count 1.
    CZRClassPlayerAreaQuery::FindOrCreate(15, "Bowman")->AddRef();
    CZRPlayerFlagsQuery::FindOrCreate(15, kRelationEnemy, "Bowman");

    const std::string cpaXml = SaveKind(CZRPersistStreamSaveXML(), false);
    for (const char* part : {"CZRClassPlayerAreaQuery", "CZRComplexQuery", "<refcount>1</refcount>",
                             "<Class>Bowman</Class>", "<PlayerID>15</PlayerID>"})
        EXPECT_NE(cpaXml.find(part), std::string::npos) << part;
    const std::string flagsXml = SaveKind(CZRPersistStreamSaveXML(), true);
    for (const char* part : {"playerflagqueries", "CZRPlayerFlagsQuery", "<refresh_interval>4000</refresh_interval>",
                             "<class>Bowman</class>", "<player>15</player>", "<flags>2</flags>"})
        EXPECT_NE(flagsXml.find(part), std::string::npos) << part;

    const std::string cpa = SaveKind(CZRPersistStreamSave(), false);
    const std::string flags = SaveKind(CZRPersistStreamSave(), true);
    // Deletes the queries despite the held reference, so the instances checked below come from the
    // load.
    ReleaseAllQueries();
    ASSERT_EQ(LoadKind(cpa, false), nullptr);
    ASSERT_EQ(LoadKind(flags, true), nullptr);
    ASSERT_EQ(CZRClassPlayerAreaQuery::Instances().size(), 1u);
    ASSERT_EQ(CZRPlayerFlagsQuery::Instances().size(), 1u);
    EXPECT_EQ(CZRClassPlayerAreaQuery::Instances()[0]->GetPlayer(), 15);
    EXPECT_EQ(CZRClassPlayerAreaQuery::Instances()[0]->GetClassText(), "Bowman");
    EXPECT_EQ(CZRClassPlayerAreaQuery::Instances()[0]->GetRefCount(), 1);
    EXPECT_EQ(CZRPlayerFlagsQuery::Instances()[0]->GetRelation(), kRelationEnemy);
    EXPECT_EQ(CZRPlayerFlagsQuery::Instances()[0]->GetPlayer(), 15);
    // Saving the loaded queries must give the same bytes, which also covers fields not compared
    // one by one.
    EXPECT_EQ(SaveKind(CZRPersistStreamSave(), false), cpa);
    EXPECT_EQ(SaveKind(CZRPersistStreamSave(), true), flags);
    // Loaded queries are shared again.
    EXPECT_EQ(CZRPlayerFlagsQuery::FindOrCreate(15, kRelationEnemy, "Bowman"), CZRPlayerFlagsQuery::Instances()[0]);
    ReleaseAllQueries();

    // A player number outside 0..15 never reaches the player table: the load is refused.
    const std::string saved15("Bowman\x0f\x00\x00\x00", 10);
    // The little-endian values 16 and -1, the nearest numbers on either side of 0..15.
    for (const char* player : {"\x10\x00\x00\x00", "\xff\xff\xff\xff"}) {
        for (bool isFlags : {false, true}) {
            std::string bad = isFlags ? flags : cpa;
            const size_t at = bad.find(saved15);
            ASSERT_NE(at, std::string::npos);
            // "Bowman" takes 6 bytes, so the player number starts at offset 6; the explicit length
            // 4 keeps the zero bytes.
            bad.replace(at + 6, 4, player, 4);
            EXPECT_EQ(LoadKind(bad, isFlags), ERR_INVALIDFORMAT);
            // Clears whatever the refused load left before the next attempt.
            ReleaseAllQueries();
        }
    }
}
