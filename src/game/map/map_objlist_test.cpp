#include "engine/files/mem_file.h"
#include "game/buildings/building.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/map/map_files.h"
#include "game/map/map_world_test.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/map_area.h"
#include "game/queries/name_registry.h"
#include "game/units/warehouse.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace map_objlist_test_detail {

using maptest::CMapWorld;

const char* const kObjListClasses[][2] = {
    {"s/idle.zs", "// void, Obj this\nint quiet = 1;\n"},
    {"classes/Walker.sc.xml",
     "<class id='Walker' cpp_class='CZRUnit'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='50' sight='5' speed='80' radius='12' inventory_size='4'/></class>"},
    {"classes/Hall.sc.xml",
     "<class id='Hall' cpp_class='CZRTownHall'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='900' radius='60' is_central_building='1' max_units='6' can_be_captured='1'"
     " max_population='40' population='10' settlement_maxgold='1000' settlement_maxfood='1000'/></class>"},
    {"classes/Hut.sc.xml",
     "<class id='Hut' cpp_class='CZRBuilding'><method sig='idle' zs='s/idle.zs'/>"
     "<properties maxhealth='300' radius='40'/></class>"},
    // Areas live (health above 0), or the named query's purge would drop them as dead.
    {"classes/Zone.sc.xml",
     "<class id='Zone' cpp_class='CZRArea'><method sig='idle' zs='s/idle.zs'/><properties maxhealth='1'/></class>"},
    {"classes/Exit.sc.xml",
     "<class id='Exit' cpp_class='CZRAdvArea'><method sig='idle' zs='s/idle.zs'/><properties maxhealth='1'/></class>"},
};

// Areas with their keys in capitals, an exit, and a template listed in a group and by name.
const char kAreasAndTemplates[] =
    "<mapobjects>\n"
    " <scriptobj class='Zone' num='1' player='1' RIGHT='601' Top='100' TYPE='0' bottom='300' LEFT='100'/>\n"
    " <scriptobj class='Exit' num='2' player='1' type='1' ptx='1500' pty='1600' r='90' NextMap='Second'"
    "  targetarea='Gate'/>\n"
    " <scriptobj class='Walker' num='3' x='800' y='900' player='1' flags='0x8000001'/>\n"
    " <group name='Wave' type='1'><obj num='3'/></group>\n"
    " <group name='Model' type='0'><obj num='3'/></group>\n"
    " <group name='Ford' type='0'><obj num='1'/></group>\n"
    " <group name='Way' type='0'><obj num='2'/></group>\n"
    "</mapobjects>\n";

// An object list as a map maker writes it: numbers chosen freely, one unknown class, a settlement
// record with an owner no player has, members that do not exist and an empty group.
const char kHandMadeList[] =
    "<mapobjects>\n"
    " <scriptobj class='Walker' num='10' x='300' y='300' player='1'/>\n"
    " <scriptobj class='Walker' num='11' x='700' y='300' player='2'/>\n"
    " <scriptobj class='Dragon' num='12' x='100' y='100' player='1'/>\n"
    " <scriptobj class='Walker' num='13' x='300' y='700' player='1' healthperc='50'/>\n"
    " <settlement id='2' player='1' classoffirstbuilding='Hall' maxpopulation='40' maxgold='900' maxfood='800'"
    "  population='12' gold='300' food='200' icon='' name='North\\aHill'>\n"
    "  <scriptobj class='Hall' num='20' x='512' y='512' player='1'/>\n"
    "  <scriptobj class='Hut' num='21' x='640' y='512' player='1'/>\n"
    " </settlement>\n"
    " <settlement id='5' player='0' classoffirstbuilding='Hall' maxpopulation='1'>\n"
    "  <scriptobj class='Hut' num='30' x='900' y='900' player='1'/>\n"
    " </settlement>\n"
    " <group name='guards' type='1'><obj num='13'/><obj num='10'/><obj num='99'/></group>\n"
    " <group name='Chief' type='0'><obj num='11'/></group>\n"
    " <group name='nobody' type='1'><obj num='12'/></group>\n"
    "</mapobjects>\n";

class MapObjListTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& f : kObjListClasses) ASSERT_TRUE(w.folder.WriteFile(f[0], f[1]));
        w.LoadClasses("classes");
        map = w.NewWorldMap(2048, 2048);
    }

    // A fresh map's worth of objects and names (the registries belong to the game, which starts
    // them empty).
    ErrName Import(const std::string& text) {
        map->ClearObjects();
        for (int32_t i = 0; i < map->GetSettlementCount(); ++i) map->DeleteSettlement(i);
        ReleaseNameRegistries();
        CZRMapFiles files(*map);
        return files.ReadMapObjXMLBuffer(text.data(), text.size());
    }
    std::string Export() {
        CGrowableMemFile out;
        EXPECT_EQ(WriteMapObjXML(&out), nullptr);
        return out.Bytes();
    }
    // Class name and position of every object on the map, in slot order.
    std::vector<std::string> Objects() {
        std::vector<std::string> out;
        CZRObjGrid& grid = map->GetObjGrid();
        for (int32_t row = 0; row < grid.GetRows(); ++row)
            for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
                for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell) {
                    CZRMapObj* o = CZRMapObj::FromGrid(g);
                    out.push_back(o->GetScriptClass()->GetName() + "@" + std::to_string(o->x) + "," + std::to_string(o->y));
                }
        return out;
    }
    std::vector<std::string> Members(CZRNameRegistry& registry, const char* name) {
        std::vector<std::string> out;
        if (CZRGroupQuery* g = registry.FindGroup(name))
            for (uint16_t h : g->Handles()) {
                auto* o = ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(h)));
                out.push_back(o ? std::to_string(o->x) + "," + std::to_string(o->y) : "gone");
            }
        return out;
    }

    CMapWorld w;
    CZRMap* map = nullptr;
};

TEST_F(MapObjListTest, ReadsObjectsSettlementsAndGroupsSkippingWhatCannotBeMade) {
    ASSERT_EQ(Import(kHandMadeList), nullptr);
    // The unknown class is logged and skipped; the objects after it are read. The building of
    // the refused settlement record is not kept.
    EXPECT_TRUE(w.Logged("Can't create object"));
    EXPECT_EQ(Objects(), (std::vector<std::string>{"Walker@300,300", "Walker@700,300", "Walker@300,700", "Hall@512,512",
                                                   "Hut@640,512"}));
    EXPECT_EQ(map->GetSettlement(5), nullptr);
    auto* s = ZrCast<CZRSettlement>(map->GetSettlement(2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetPlayer(), 0);
    EXPECT_EQ(s->name, "North&Hill");
    EXPECT_EQ(s->classoffirstbuilding, "Hall");
    EXPECT_EQ(s->maxpop, 40);
    EXPECT_EQ(s->population, 12);
    ASSERT_NE(s->GetWarehouse(), nullptr);
    EXPECT_EQ(s->GetWarehouse()->GetResource(0), 300);
    EXPECT_EQ(s->GetWarehouse()->GetResource(1), 200);
    EXPECT_EQ(s->GetWarehouse()->GetMaxResource(0), 900);
    EXPECT_EQ(s->GetBuildings().size(), 2u);
    // Members in the order listed; numbers that name nothing are left out.
    EXPECT_EQ(Members(GetGroupRegistry(), "guards"), (std::vector<std::string>{"300,700", "300,300"}));
    EXPECT_EQ(Members(GetNamedObjRegistry(), "Chief"), (std::vector<std::string>{"700,300"}));
    EXPECT_EQ(GetGroupRegistry().FindGroup("Chief"), nullptr);
}

TEST_F(MapObjListTest, AreasAndTemplatesGoToTheirRegistries) {
    ASSERT_EQ(Import(kAreasAndTemplates), nullptr);
    CZRArea* ford = GetAreaByName("Ford");
    ASSERT_NE(ford, nullptr);
    EXPECT_FALSE(ford->IsCircular());
    EXPECT_EQ(ford->GetBounds(), (TRect{100, 100, 601, 300}));
    EXPECT_EQ(ford->GetPos(), (TPoint{350, 200}));
    auto* way = ZrCast<CZRAdvArea>(GetAreaByName("Way"));
    ASSERT_NE(way, nullptr);
    EXPECT_EQ(way->GetCenter(), (TPoint{1500, 1600}));
    EXPECT_EQ(way->GetNextMap(), "Second");
    EXPECT_EQ(way->GetTargetArea(), "Gate");

    // The template stands apart: in the template registry and the group's templates.
    CZRNamedObjQuery* model = GetTemplateNamedObjRegistry().FindNamedObj("Model");
    ASSERT_NE(model, nullptr);
    CZRMapObj* templ = model->GetObject();
    ASSERT_NE(templ, nullptr);
    EXPECT_TRUE(templ->dwFlags & kMapObjTemplate);
    CZRGroupQuery* wave = GetGroupRegistry().FindGroup("Wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(wave->Handles().empty());
    EXPECT_EQ(wave->Templates(), TQueryList{static_cast<uint16_t>(templ->GetHandle())});
    EXPECT_TRUE(GetNamedObjRegistry().FindNamedObj("Model")->IsEmpty());

    // A spawn gives the copy the template's name and the group.
    const TQueryList made = wave->SpawnGroup();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(GetNamedObjRegistry().FindNamedObj("Model")->Handles(), made);
    EXPECT_EQ(wave->Handles(), made);
}

TEST_F(MapObjListTest, WrittenListReadsBackToTheSameList) {
    ASSERT_EQ(Import(kHandMadeList), nullptr);
    const std::vector<std::string> objects = Objects();
    const std::string first = Export();
    // Numbers follow the writing order: free objects in slot order (300,300 / 700,300 / 300,700),
    // then each settlement's buildings; the empty group is left out.
    EXPECT_NE(first.find("\t<mapobject>"), std::string::npos);
    EXPECT_NE(first.find("\r\n\t\t<settlement\r\n\t\t\tid=\"2\"\r\n\t\t\tplayer=\"1\"\r\n\t\t\tclassoffirstbuilding=\"Hall\""),
              std::string::npos);
    EXPECT_NE(first.find("<group\r\n\t\t\tname=\"guards\"\r\n\t\t\ttype=\"1\">\r\n\t\t\t<obj\r\n\t\t\t\tnum=\"2\"/>"
                         "\r\n\t\t\t<obj\r\n\t\t\t\tnum=\"0\"/>\r\n\t\t</group>"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("name=\"Chief\"\r\n\t\t\ttype=\"0\""), std::string::npos);
    EXPECT_EQ(first.find("nobody"), std::string::npos);

    ASSERT_EQ(Import(first), nullptr);
    EXPECT_EQ(Objects(), objects);
    EXPECT_EQ(Members(GetGroupRegistry(), "guards"), (std::vector<std::string>{"300,700", "300,300"}));
    EXPECT_EQ(Export(), first);
}

TEST_F(MapObjListTest, MemberThatWasNotWrittenIsLeftOutAndLogged) {
    ASSERT_EQ(Import(kHandMadeList), nullptr);
    CZRMapObj* stray = nullptr;
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Walker", &stray), nullptr);
    ASSERT_NE(stray, nullptr);  // off the map: no slot holds it
    GetGroupRegistry().FindGroup("guards")->AddObj(stray);
    const std::string text = Export();
    EXPECT_TRUE(w.Logged("Map Object was not exported,but is in a group!"));
    EXPECT_NE(text.find("name=\"Chief\""), std::string::npos);  // the export went on
    delete stray;
}

// The party closes the list, in the order its units joined; a party unit that was not written
// (off the map) or that is gone is left out, the first logged like a group's member.
TEST_F(MapObjListTest, PartyUnitsCloseTheListInTheirOrder) {
    ASSERT_EQ(Import(kHandMadeList), nullptr);
    CZRMapObj* stray = nullptr;
    ASSERT_EQ(GetSCRegistry()->CreateInstance("Walker", &stray), nullptr);
    const std::vector<std::string> objects = Objects();
    std::vector<uint16_t> walkers;  // written first, in slot order: 300,300 / 700,300 / 300,700
    CZRObjGrid& grid = map->GetObjGrid();
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (CZRMapObj* o = CZRMapObj::FromGrid(g); o->GetScriptClass()->GetName() == "Walker")
                    walkers.push_back(static_cast<uint16_t>(o->GetHandle()));
    ASSERT_EQ(walkers.size(), 3u);
    GetWorld().State().partyList = {walkers[2], static_cast<uint16_t>(stray->GetHandle()), walkers[0], 0xFFFF};
    const std::string text = Export();
    GetWorld().State().partyList.clear();
    delete stray;
    const std::string tail = "\r\n\t\t<partyunit\r\n\t\t\tnum=\"2\"/>\r\n\t\t<partyunit\r\n\t\t\tnum=\"0\"/>"
                             "\r\n\t</mapobject>\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_TRUE(w.Logged("Map Object was not exported,but is in a group!"));
    // The reader passes over the party: the list reads back to the same objects.
    ASSERT_EQ(Import(text), nullptr);
    EXPECT_EQ(Objects(), objects);
}

TEST_F(MapObjListTest, BrokenListAnswersTheReaderError) {
    EXPECT_NE(Import("<mapobjects><scriptobj class='Walker'"), nullptr);
    // Grid sets named by a list stay inside the map's folder.
    ASSERT_EQ(Import("<mapobjects><grids file='../elsewhere/terrain'/></mapobjects>"), nullptr);
    EXPECT_TRUE(w.Logged("Grid file name refused: ../elsewhere/terrain"));
}

// Carried items are written as "slot<n>" attributes and come back from them (any case); a type
// no registry knows adds nothing.
TEST_F(MapObjListTest, CarriedItemsComeBackFromTheirSlots) {
    ResetItemRegistries();
    for (const char* id : {"potion", "flare"}) GetStandardItemRegistry().AddType(id);
    ASSERT_EQ(Import("<mapobjects>\n <scriptobj class='Walker' num='1' x='300' y='300' player='1'"
                     " slot0='potion' SLOT1='flare' slot2='nosuch'/>\n</mapobjects>\n"),
              nullptr);
    auto types = [&]() {
        std::vector<std::string> out;
        map->WalkSlots(TRectWalkShape{map->GetBounds()}, 0xFFFFFFFFu, [&](CZRGridObj* g) {
            if (auto* so = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g)))
                for (int32_t i = 0; i < so->GetItemCount(); ++i) out.push_back(so->GetItem(i)->GetTypeName());
            return false;
        });
        return out;
    };
    EXPECT_EQ(types(), (std::vector<std::string>{"potion", "flare"}));
    const std::string written = Export();
    EXPECT_NE(written.find("slot0=\"potion\"\r\n\tslot1=\"flare\""), std::string::npos) << written;
    ASSERT_EQ(Import(written), nullptr);
    EXPECT_EQ(types(), (std::vector<std::string>{"potion", "flare"}));
    map->ClearObjects();
    ResetItemRegistries();
}

}  // namespace map_objlist_test_detail
