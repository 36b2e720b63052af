/*
 * Checks that deleting a map object empties its grid cell, both directly and through the world's
 * editor port. The fixture puts one object on a current map and keeps the grid slot that holds it.
 * Each test lets the deletion free the object, then reads the slot, since the object pointer can
 * no longer be followed.
 */
#include "editor/tools/map_object_edit.h"

#include "editor/tools/editor_port.h"
#include "game/map/footprints.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/world/world.h"
#include "object/handle_table.h"

#include <gtest/gtest.h>

#include <memory>

// A bare current map with one object at (300, 300), without an entity.
class MapObjectEdit : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHandleTable();
        GetWorld().ResetState();
        ResetWorld();
        map = std::make_unique<CZRMap>(TRect{0, 0, 1023, 1023});
        SetCurrentMap(map.get());
        o = new CZRMapObj(nullptr, 1);
        // The flags are set before SetPos puts the object on the map.
        o->dwFlags = 1;
        o->SetPos(TPoint{300, 300}, false, false);
        slot = map->GetObjGrid().CellAt(300, 300);
    }
    void TearDown() override {
        // The current map pointer is cleared before the map is destroyed, so it does not dangle.
        SetCurrentMap(nullptr);
        map.reset();
        ResetHandleTable();
    }
    std::unique_ptr<CZRMap> map;
    CZRMapObj* o = nullptr;
    TObjCell* slot = nullptr;
};

TEST_F(MapObjectEdit, DeletionTakesTheObjectOffAndAnObjectWithoutFootprintStampsNothing) {
    const TRect r = StampObjectFootprint(o);
    EXPECT_GT(r.left, r.right);  // (0, 0, -1, -1)
    EXPECT_EQ(r.bottom, -1);
    EXPECT_EQ(StampObjectFootprint(nullptr).right, -1);
    ASSERT_EQ(slot->first, o);
    DeleteMapObject(o);
    EXPECT_EQ(slot->first, nullptr);
    DeleteMapObject(nullptr);
}

// Through the world's editor port the editor takes misplaced objects only in edit mode, and then
// deletes them its own way.
TEST_F(MapObjectEdit, ThePortDeletesObjectsOnlyInEditMode) {
    CZREditorPort& editor = GetEditorPort();
    EXPECT_FALSE(editor.DeleteMapObject(o));
    EXPECT_EQ(slot->first, o);
    editor.SetEditMode(true);
    EXPECT_TRUE(editor.DeleteMapObject(o));
    EXPECT_EQ(slot->first, nullptr);
    // Edit mode belongs to the shared port and would otherwise carry over into later tests.
    editor.SetEditMode(false);
}
