// Teleports: the link read from the map attribute "destination_set" (both ways, whichever is read
// first), what links nothing, the attribute written back, and the three script functions.
#include "game/buildings/teleport.h"

#include "engine/files/mem_file.h"
#include "engine/files/xml_reader.h"
#include "game/buildings/town_hall_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using halltest::THallTown;

namespace teleport_test_detail {

// Reads map properties into a teleport standing in settlement `settlementId`, with the given
// "destination_set" text (null: no attribute).
struct TMapRecord {
    TMapRecord(int32_t settlementId, const char* destination) : id(std::to_string(settlementId)) {
        parentAttrs[0] = {"id", id.c_str()};
        parent.name = "settlement";
        parent.text = "";
        parent.attributeCount = 1;
        parent.attributes = parentAttrs;
        attrs[0] = {"x", "2000"};
        attrs[1] = {"y", "1500"};
        attrs[2] = {"Destination_Set", destination};
        element.name = "object";
        element.text = "";
        element.parent = &parent;
        element.attributeCount = destination ? 3 : 2;
        element.attributes = attrs;
    }
    std::string id;
    TXMLAttribute parentAttrs[1] = {};
    TXMLAttribute attrs[3] = {};
    TXMLElement parent{};
    TXMLElement element{};
};

CZRTeleport* ReadTeleport(THallTown& t, int32_t settlementId, const char* destination) {
    auto* tp = ZrCast<CZRTeleport>(t.town.w.Spawn("Teleport", {0, 0}, 0));
    TMapRecord record(settlementId, destination);
    tp->ReadMapProps(&record.element);
    return tp;
}

}  // namespace teleport_test_detail

using teleport_test_detail::ReadTeleport;

TEST(CZRTeleport, ReadingEitherTeleportOfAPairLinksBoth) {
    THallTown t;
    t.town.Make(5, 0, 1, 10, 20);
    t.town.Make(6, 0, 1, 10, 20);
    CZRTeleport* a = ReadTeleport(t, 5, "6");
    EXPECT_EQ(a->GetDestination(), 0xFFFF);  // settlement 6 has no building yet
    EXPECT_EQ(a->GetPos(), (TPoint{2000, 1500}));
    CZRTeleport* b = ReadTeleport(t, 6, "5");
    EXPECT_EQ(a->GetDestination(), b->GetHandle());
    EXPECT_EQ(b->GetDestination(), a->GetHandle());
    EXPECT_EQ(a->GetExitVector(), (TPoint{40, -25}));

    // Each writes the other's settlement.
    for (auto [from, id] : {std::pair{a, "6"}, std::pair{b, "5"}}) {
        CGrowableMemFile out;
        ASSERT_EQ(from->WriteMapProps(&out), nullptr);
        EXPECT_EQ(out.Bytes().rfind(std::string("\r\n\tdestination_set=\"") + id + "\"\r\n\t", 0), 0u) << out.Bytes();
    }
    // An unlinked teleport writes no link.
    CZRTeleport* lone = ReadTeleport(t, 5, "77");
    CGrowableMemFile out;
    ASSERT_EQ(lone->WriteMapProps(&out), nullptr);
    EXPECT_EQ(out.Bytes().find("destination_set"), std::string::npos);
}

TEST(CZRTeleport, DestinationsThatNameNoTeleportLinkNothing) {
    struct TCase {
        const char* destination;
        bool logged;
    };
    const TCase cases[] = {
        {nullptr, true},  // "Incorrect teleport dest"
        {"-1", true},
        {"4000", false},  // beyond the settlement table
        {"3", false},     // an empty slot
        {"6", false},     // a settlement without buildings
        {"7", false},     // its first building is no teleport
    };
    for (const TCase& c : cases) {
        THallTown t;
        t.town.Make(5, 0, 1, 10, 20);
        t.town.Make(6, 0, 1, 10, 20);
        CZRSettlement* town = t.town.Make(7, 0, 1, 10, 20);
        t.Place("City", town, {6000, 6000});
        t.Place("Teleport", town, {6100, 6000});
        CZRTeleport* a = ReadTeleport(t, 5, c.destination);
        const char* what = c.destination ? c.destination : "(none)";
        EXPECT_EQ(a->GetDestination(), 0xFFFF) << what;
        EXPECT_EQ(THallTown::Logged("Incorrect teleport dest"), c.logged) << what;
    }
}

TEST(CZRTeleport, ScriptFunctionsAnswerTheLinkAndTheExitVector) {
    THallTown t;
    CZRSettlement* s = t.town.Make(0, 0, 1, 10, 20);
    auto* a = t.Place<CZRTeleport>("Teleport", s, {1000, 1000});
    auto* b = t.Place<CZRTeleport>("Teleport", s, {3000, 1000});
    CZRBuilding* city = t.Place("City", s, {5000, 1000});
    a->LinkTo(b);
    halltest::RunWith("Mark(a.AsTeleport().destination, 1);\n"
                      "Mark(a, a.AsTeleport().exit_vector.x);\n"
                      "Mark(a, a.AsTeleport().exit_vector.y);\n"
                      "Mark(b.AsTeleport(), 2);\n"
                      "Mark(b.AsTeleport().destination, 3);\n"
                      "Mark(a, b.AsTeleport().exit_vector.x);\n",
                      a, city);
    using Marked = buildingtest::Marked;
    const std::vector<Marked> expect = {
        {0, b->GetHandle(), 1}, {0, a->GetHandle(), 40}, {0, a->GetHandle(), -25},
        {0, 0xFFFF, 2},  // a city is no teleport
        {0, 0xFFFF, 3},  // nor does it have a destination
        {0, a->GetHandle(), -1},
    };
    EXPECT_EQ(buildingtest::g_Marks, expect);
    EXPECT_EQ(halltest::Reports(), (std::vector<std::string>{
        "The function 'Teleport::destination' called for an uninitialized or invalid object.",
        "The function 'Teleport::exit_vector' called for an uninitialized or invalid object."}));
}
