// Writes seeds of fuzz/query_load_fuzz for the kinds beyond the map areas: a first byte choosing
// the kind (2 set operations, 3 class-player, 4 player-flags, 5 objects-in-sight, 6 attached
// units, 7 single objects, 8 units in settlement, 9 buildings in settlement, 10 the party query),
// then the kind's saved instance list (the party query's section for 10).
#include "game/queries/map_area_query.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/queries/party_query.h"
#include "game/queries/player_queries.h"
#include "game/queries/query_world_test.h"
#include "game/queries/set_op_query.h"
#include "game/queries/settlement_query.h"
#include "game/units/hero.h"

#include <cstdlib>
#include <fstream>

using QueryKindSeedsTest = QueryWorldTest;

// Each write call comes right after the queries of its kind are made, because it saves that kind's
// instance list as it stands at that moment. The queries are built straight through FindOrCreate,
// so the name checks of the script functions are not run here. Without the environment variable
// the test is skipped and writes nothing.
TEST_F(QueryKindSeedsTest, SeedsForTheFuzzTarget) {
    const char* dir = std::getenv("ZR_WRITE_QUERY_SEEDS");
    if (!dir) GTEST_SKIP() << "ZR_WRITE_QUERY_SEEDS not set";
    auto write = [&](const char* name, char kind, void (*persist)(CZRPersistStream&)) {
        CZRPersistStreamSave save;
        save.AttachPort(std::make_unique<CZRMemPersistPort>());
        // A failed assertion here leaves only the lambda: that seed is not written, but the test
        // goes on with the next kind.
        ASSERT_EQ(PersistCatch([&] { persist(save); }), nullptr);
        const std::string bytes = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
        // kind is a char, so the stream gets one raw byte: 2 goes out as the byte 0x02, not as the
        // digit 2.
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << kind << bytes;
        // The cut seed keeps the kind byte and the first half of the saved bytes, rounded down:
        // 101 bytes become 50. It gives the loader a stream that ends early.
        std::ofstream(std::string(dir) + "/cut_" + name, std::ios::binary) << kind << bytes.substr(0, bytes.size() / 2);
    };
    At(2000);
    CZRScriptObj* centre = Spawn("Walker", 500, 500);
    centre->sight = 800;
    Spawn("Hut", 600, 500);
    auto* hero = new CZRHero(Class("Walker"), 1);
    hero->health = 10;
    objects.push_back(hero);
    hero->GetArmy()->Handles() = {H(centre)};

    CZRAQuery* rect = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 1000, 1000}), "Base");
    CZRAQuery* circle = CZRCircleAreaQuery::FindOrCreate(TCircleArea::Make({500, 500}, 300), "Hut");
    CZRSetOpQuery* inner = CZRSetOpQuery::FindOrCreate(kSetOpIntersect, rect, circle);
    // The union takes the intersection as its first operand, so one set operation refers to
    // another. AddRef adds a reference to those FindOrCreate left on the union.
    CZRSetOpQuery::FindOrCreate(kSetOpUnion, inner, rect)->AddRef();
    write("setop.bin", 2, CZRSetOpQuery::PersistInstances);
    CZRClassPlayerAreaQuery::FindOrCreate(1, "Walker");
    CZRClassPlayerAreaQuery::FindOrCreate(0, "Nobody");
    write("classplayer.bin", 3, CZRClassPlayerAreaQuery::PersistInstances);
    CZRPlayerFlagsQuery::FindOrCreate(2, kRelationFriendly, "Object");
    CZRPlayerFlagsQuery::FindOrCreate(15, kRelationEnemy, "Walker");
    write("playerflags.bin", 4, CZRPlayerFlagsQuery::PersistInstances);
    CZRObjsInSightQuery::FindOrCreate(centre, "Walker,Hut", -1);
    write("insight.bin", 5, CZRObjsInSightQuery::PersistInstances);
    CZRAttachedUnitsQuery::FindOrCreate(hero, "Base");
    write("attached.bin", 6, CZRAttachedUnitsQuery::PersistInstances);
    CZRObjQuery::FindOrCreate(H(centre));
    CZRObjQuery::FindOrCreate(0xFFFF);
    write("objects.bin", 7, CZRObjQuery::PersistInstances);
    CZRUnitsInSettlementQuery::FindOrCreate("Ford", "Walker", kUnitsGuardingSettlement);
    CZRUnitsInSettlementQuery::FindOrCreate("Mill", "Base", kUnitsInSettlement)->AddRef();
    write("insettlement.bin", 8, CZRUnitsInSettlementQuery::PersistInstances);
    CZRBuildingsInSettlementQuery::FindOrCreate("Ford", "Hut");
    write("settlementbuildings.bin", 9, CZRBuildingsInSettlementQuery::PersistInstances);
    CZRPartyQuery::Get()->AddRef();
    write("party.bin", 10, CZRPartyQuery::PersistParty);
}
