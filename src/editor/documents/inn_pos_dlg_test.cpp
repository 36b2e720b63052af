#include "editor/documents/inn_pos_dlg.h"

#include "editor/documents/editor_desktop_test_support.h"
#include "editor/documents/explorer_notify.h"
#include "engine/graphics/event_codes.h"
#include "game/buildings/inn.h"
#include "game/buildings/town_hall.h"
#include "script/environment.h"

#include <gtest/gtest.h>

namespace edit_game_detail {
extern CZREditGame* g_Running;
}

namespace {

// An adventure being edited with an environment store and two inns' town halls.
struct InnDesk : editor_test::EditorDesktop {
    InnDesk() {
        edit_game_detail::g_Running = &game;
        game.adventure = true;
        CreateEnvironment();
        InstallInnPositionsDialog();
        MountOSFolder("assets/", std::string(ZR_SOURCE_DIR) + "/content/assets");
    }
    ~InnDesk() {
        Clear();
        ExplorerNotifications().openInnPositions = nullptr;
        DeleteEnvironment();
        edit_game_detail::g_Running = nullptr;
    }
    // A desktop point at (x, y) of the picture.
    static TPoint16 At(CUIAdvInnPosDlg* d, int32_t x, int32_t y) {
        const TRect16 a = d->PictureArea();
        return TPoint16{static_cast<int16_t>(a.left + x), static_cast<int16_t>(a.top + y)};
    }
    CUIAdvInnPosDlg* Open(CZRTownHall* hall) { return OpenInnPositionsDialogFor(hall); }

    CZREditGame game;
    CZRTownHall hall;
    CZRTownHall other;
};

}  // namespace

TEST(InnPosDlg, AnInnWithoutPositionIsPlacedByItsFirstClick) {
    InnDesk d;
    // The other inn stands placed and open.
    const std::string otherPath = CreateInnRecord(&d.other);
    SetInnPos(otherPath, TPoint{50, 60});
    WriteInnState(otherPath, kInnOpen);

    CUIAdvInnPosDlg* dlg = d.Open(&d.hall);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->InnPath().empty());  // the hall got its record
    EXPECT_EQ(GetInnPathOfBuilding(&d.hall), dlg->InnPath());
    EXPECT_FALSE(dlg->HasPosition());     // no current icon yet
    ASSERT_EQ(dlg->Inns().size(), 2u);
    EXPECT_EQ(dlg->CurrentIndex(), 1);
    ASSERT_NE(dlg->GlobalMap(), nullptr);  // blank without the adventure's picture
    EXPECT_EQ(dlg->GlobalMap()->Width(), kInnMapWidth);
    EXPECT_EQ(dlg->GlobalMap()->Height(), kInnMapHeight);

    // Outside the picture nothing changes.
    const TRect16 area = dlg->PictureArea();
    EXPECT_FALSE(dlg->PlaceAt(TPoint16{static_cast<int16_t>(area.right + 1), area.top}));
    EXPECT_FALSE(dlg->HasPosition());

    dlg->OnMouse(EV_LBUTTONUP + EV_PARENT_OFFSET, InnDesk::At(dlg, 200, 150));
    EXPECT_TRUE(dlg->HasPosition());
    EXPECT_EQ(dlg->State(), kInnPlacedState);
    EXPECT_EQ(dlg->Position().x, 200);
    EXPECT_EQ(dlg->Position().y, 150);
    EXPECT_EQ(dlg->Inns()[1].x, 200);
    // The edges belong to the picture.
    EXPECT_TRUE(dlg->PlaceAt(TPoint16{area.right, area.bottom}));
    EXPECT_EQ(dlg->Position().x, area.right - area.left);

    // Nothing is written before the dialog closes.
    EXPECT_EQ(GetInnPos(dlg->InnPath()).x, 0);
    const std::string path = dlg->InnPath();
    SetEditorModified(false);
    dlg->SendEvent(dlg, BN_CLICK, kIdInnClose, 0);  // the close button deletes the dialog
    EXPECT_EQ(GetInnPos(path).x, area.right - area.left);
    EXPECT_EQ(ReadInnState(path), kInnPlacedState);
    EXPECT_TRUE(IsEditorModified());
    EXPECT_EQ(GetInnPos(otherPath).x, 50);
    EXPECT_EQ(ReadInnState(otherPath), kInnOpen);
}

TEST(InnPosDlg, LaterClicksKeepTheStateAndClosingWithoutAClickChangesNothing) {
    InnDesk d;
    const std::string path = CreateInnRecord(&d.hall);
    SetInnPos(path, TPoint{10, 20});
    WriteInnState(path, kInnClosed);

    CUIAdvInnPosDlg* dlg = d.Open(&d.hall);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->HasPosition());
    EXPECT_TRUE(dlg->PlaceAt(InnDesk::At(dlg, 30, 40)));
    EXPECT_EQ(dlg->State(), kInnClosed);
    delete dlg;
    EXPECT_EQ(GetInnPos(path).x, 30);
    EXPECT_EQ(ReadInnState(path), kInnClosed);

    // Closed at once: the values stay as they were, and the document is not marked.
    SetEditorModified(false);
    delete d.Open(&d.hall);
    EXPECT_EQ(GetInnPos(path).y, 40);
    EXPECT_EQ(ReadInnState(path), kInnClosed);
    EXPECT_FALSE(IsEditorModified());

    CZRTownHall fresh;
    delete d.Open(&fresh);
    const std::string freshPath = GetInnPathOfBuilding(&fresh);
    EXPECT_EQ(GetInnPos(freshPath).x, 0);
    EXPECT_EQ(ReadInnState(freshPath), kInnHidden);
}

TEST(InnPosDlg, AScenarioOpensNothing) {
    InnDesk d;
    d.game.adventure = false;
    EXPECT_EQ(d.Open(&d.hall), nullptr);
    OpenInnPositionsDialog(&d.hall);
    for (CWindow* w = d.env.desktop->FirstChild(); w; w = w->Next()) EXPECT_EQ(dynamic_cast<CUIAdvInnPosDlg*>(w), nullptr);
    EXPECT_TRUE(GetInnPathOfBuilding(&d.hall).empty());
    // A building that is no town hall opens nothing either.
    d.game.adventure = true;
    EXPECT_EQ(OpenInnPositionsDialogFor(nullptr), nullptr);
}

TEST(InnPosDlg, TheCurrentInnIsDrawnCentredOnItsPlaceOverTheMap) {
    InnDesk d;
    CUIAdvInnPosDlg* dlg = d.Open(&d.hall);
    ASSERT_NE(dlg, nullptr);
    const TRect16 a = dlg->PictureArea();
    d.env.Idle();
    // The blank map: black where no icon stands.
    EXPECT_EQ(d.env.BackPixel(a.left + 100, a.top + 80), 0u);
    ASSERT_TRUE(dlg->PlaceAt(InnDesk::At(dlg, 100, 80)));
    d.env.Idle();
    EXPECT_NE(d.env.BackPixel(a.left + 100, a.top + 80), 0u);
    EXPECT_EQ(d.env.BackPixel(a.left + 300, a.top + 300), 0u);
    delete dlg;
}

TEST(InnPosDlg, TheAdventuresGlobalMapIsShown) {
    InnDesk d;
    MountOSFolder("CurrentGame/", std::string(ZR_SOURCE_DIR) + "/content/games/Lanternvale");
    CUIAdvInnPosDlg* dlg = d.Open(&d.hall);
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(dlg->GlobalMap(), nullptr);
    EXPECT_EQ(dlg->GlobalMap()->Width(), kInnMapWidth);
    const TRect16 a = dlg->PictureArea();
    d.env.Idle();
    // The demo's map is green land, not the blank picture.
    EXPECT_NE(d.env.BackPixel(a.left + 600, a.top + 40), 0u);
    delete dlg;
}
