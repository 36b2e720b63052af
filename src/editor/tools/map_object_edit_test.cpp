#include "editor/tools/map_object_edit.h"

#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MapObjectEdit, DeletionTakesTheObjectOffAndAnObjectWithoutFootprintStampsNothing) {
    ResetHandleTable();
    GetWorld().ResetState();
    ResetWorld();
    auto map = std::make_unique<CZRMap>(TRect{0, 0, 1023, 1023});
    SetCurrentMap(map.get());
    auto* o = new CZRMapObj(nullptr, 1);
    o->dwFlags = 1;
    o->SetPos(TPoint{300, 300}, false, false);
    const TRect r = StampObjectFootprint(o);
    EXPECT_GT(r.left, r.right);  // (0, 0, -1, -1)
    EXPECT_EQ(r.bottom, -1);
    EXPECT_EQ(StampObjectFootprint(nullptr).right, -1);
    TObjCell* slot = map->GetObjGrid().CellAt(300, 300);
    ASSERT_EQ(slot->first, o);
    DeleteMapObject(o);
    EXPECT_EQ(slot->first, nullptr);
    DeleteMapObject(nullptr);
    SetCurrentMap(nullptr);
    map.reset();
    ResetHandleTable();
}
