/*
 * Shows the global map with the adventure's inns and lets the user place the inn of one town hall
 * by clicking. The constructor finds or makes the hall's inn record and copies the position and
 * state of all inns into m_Inns; drawing and clicking work on these copies. The chosen position
 * and state go back to the record only in the destructor, so closing the dialog is what saves
 * them. Positions are relative to the picture's top left corner, and (0, 0) means not placed.
 */
#include "editor/documents/inn_pos_dlg.h"

#include "editor/documents/explorer_notify.h"
#include "editor/documents/game_pages.h"
#include "editor/documents/tree_browser.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/resource_hooks.h"
#include "game/buildings/building.h"
#include "game/buildings/inn.h"
#include "game/buildings/town_hall.h"

#include <algorithm>
#include <cstring>

const char kInnPosLayout[] = "editorini/AdvInnPos.ini";
const char kInnIconImage[] = "assets/interface/inn_enabled.bmp";
const char kInnCurrentImage[] = "assets/interface/inn_this.bmp";

namespace inn_pos_dlg_detail {

// The caller owns the result. A file that loads as something other than a bitmap is deleted here
// and gives null, just as a failed load does.
CBitmap* LoadInnPicture(const char* path) {
    ErrName err = nullptr;
    CObject* loaded = LoadBitmapFile(path, &err, 0);
    auto* bitmap = ZrCast<CBitmap>(loaded);
    if (!bitmap) delete loaded;
    return bitmap;
}

// Replaces a map picture that could not be loaded, so that inns can still be placed. Create
// reports failure with a value that is not null; the half-made bitmap is then deleted.
CBitmap* BlankGlobalMap() {
    auto* bitmap = new CBitmap();
    if (bitmap->Create(kInnMapWidth, kInnMapHeight, PIXEL_555, nullptr, 1)) {
        delete bitmap;
        return nullptr;
    }
    if (uint8_t* pixels = bitmap->Lock()) {
        std::memset(pixels, 0, bitmap->Size());
        bitmap->Unlock();
    }
    return bitmap;
}

// The top left pixel gives the colour that is left out when drawing; without a bitmap no colour is
// left out.
uint32_t InnKeyOf(CBitmap* bitmap) { return bitmap ? bitmap->GetPixel(0, 0) : kNoPixel; }

// Unplaced: the position a new record is given.
bool IsInnPlaced(TPoint p) { return p.x != 0 || p.y != 0; }

}  // namespace inn_pos_dlg_detail

using namespace inn_pos_dlg_detail;

CUIAdvInnPosDlg::CUIAdvInnPosDlg(CWindow* desktop, CZRTownHall* hall)
    : CUITemplateDialog(desktop, TRect16{0, 0, 659, 539}, 0), m_Hall(hall) {
    // A missing layout is only logged. The dialog still opens, and PictureArea falls back to the
    // dialog's own corner.
    if (ErrName err = LoadFromFile(kInnPosLayout, nullptr, nullptr, EditorTemplateTypes()))
        LogMessage("Could not load %s: %s", kInnPosLayout, err);
    Open();
    m_HasPosition = false;
    // The adventure page's file, with one slash: the mounts refuse a path with an empty folder name.
    m_Map = LoadInnPicture(kGlobalMapFile);
    if (!m_Map) m_Map = BlankGlobalMap();
    m_Icon = LoadInnPicture(kInnIconImage);
    m_ThisIcon = LoadInnPicture(kInnCurrentImage);
    // Serves both icons, so the two pictures need the same background colour.
    m_IconKey = InnKeyOf(m_Icon);
    m_MapKey = InnKeyOf(m_Map);

    m_Path = GetInnPathOfBuilding(hall);
    // Must come before GetInnCount, so that the loop below also meets a record made here.
    if (m_Path.empty()) m_Path = CreateInnRecord(hall);
    const int32_t count = GetInnCount();
    for (int32_t i = 0; i < count; ++i) {
        const std::string path = GetInnPath(i);
        if (path.empty()) continue;
        const TPoint p = GetInnPos(path);
        m_Inns.push_back(TInnPosEntry{p.x, p.y, ReadInnState(path)});
        // The index is taken from m_Inns and not from i, because empty paths are skipped: if path
        // 1 is empty, the inn at i = 2 is stored at index 1.
        if (path == m_Path) m_Current = static_cast<int32_t>(m_Inns.size() - 1);
    }
    if (m_Current >= 0) {
        const TInnPosEntry& e = m_Inns[static_cast<size_t>(m_Current)];
        m_Position = TPoint{e.x, e.y};
        m_State = e.state;
        m_HasPosition = IsInnPlaced(m_Position);
    }
    if (desktop) {
        // Centred on the desktop.
        const TRect16 d = desktop->Rect();
        const TRect16 r = m_Rect;
        // With a desktop from 0 to 1023 and a dialog 659 wide, left is (1023 - 659) / 2 = 182. A
        // dialog larger than the desktop would get a negative value, which the max below turns
        // into 0 to keep its top left corner in view.
        const int32_t left = d.left + ((d.right - d.left) - (r.right - r.left)) / 2;
        const int32_t top = d.top + ((d.bottom - d.top) - (r.bottom - r.top)) / 2;
        SetRect(OffsetRect16(r, std::max(0, left) - r.left, std::max(0, top) - r.top), 1, 1);
    }
    ModifyStyle(WS_VISIBLE, 0, 1);
    if (desktop) desktop->BringChildToTop(this, 1);
}

CUIAdvInnPosDlg::~CUIAdvInnPosDlg() {
    delete m_Map;
    delete m_Icon;
    delete m_ThisIcon;
    m_Map = m_Icon = m_ThisIcon = nullptr;
    // An inn that was never placed is not written back. A placed one is written even if nothing
    // changed, but only a click in this dialog marks the map as modified.
    if (m_HasPosition && !m_Path.empty()) {
        SetInnPos(m_Path, m_Position);
        WriteInnState(m_Path, m_State);
        if (m_Placed) SetEditorModified(true);
    }
}

TRect16 CUIAdvInnPosDlg::PictureArea() {
    if (CWindow* area = FindChild(kIdInnPicture)) return area->Rect();
    // Edges are inclusive, hence the - 1: a picture 640 wide that starts at 10 ends at 649.
    // PlaceAt tests against the same edges.
    return TRect16{m_Rect.left, m_Rect.top, static_cast<int16_t>(m_Rect.left + kInnMapWidth - 1),
                   static_cast<int16_t>(m_Rect.top + kInnMapHeight - 1)};
}

void CUIAdvInnPosDlg::DrawIcon(CDC* dc, CBitmap* icon, const TRect16& area, int32_t x, int32_t y) {
    if (!icon) return;
    // Centres the icon on the point: one 32 wide at x = 100 starts 84 to the right of the area's
    // edge.
    const int32_t left = area.left + x - icon->Width() / 2;
    const int32_t top = area.top + y - icon->Height() / 2;
    dc->Blit(icon, left, top, icon->Width(), icon->Height(), 0, 0, m_IconKey, nullptr);
}

void CUIAdvInnPosDlg::DrawOverlay(CDC* dc, const TRect16& clip) {
    CUITemplateDialog::DrawOverlay(dc, clip);
    if (!dc) return;
    const TRect16 area = PictureArea();
    // 640 x 480 at most: a smaller picture is drawn whole.
    if (m_Map)
        dc->Blit(m_Map, area.left, area.top, std::min<int32_t>(m_Map->Width(), kInnMapWidth),
                 std::min<int32_t>(m_Map->Height(), kInnMapHeight), 0, 0, m_MapKey, nullptr);
    for (size_t i = 0; i < m_Inns.size(); ++i) {
        const TInnPosEntry& e = m_Inns[i];
        // The current inn goes by m_HasPosition, the others by their coordinates. A placed current
        // inn gets the ordinary icon here and its own icon on top afterwards, so it still shows if
        // that second picture failed to load.
        if (static_cast<int32_t>(i) == m_Current ? !m_HasPosition : !IsInnPlaced(TPoint{e.x, e.y})) continue;
        DrawIcon(dc, m_Icon, area, e.x, e.y);
    }
    if (m_HasPosition) DrawIcon(dc, m_ThisIcon, area, m_Position.x, m_Position.y);
}

bool CUIAdvInnPosDlg::PlaceAt(TPoint16 point) {
    const TRect16 area = PictureArea();
    if (point.x < area.left || point.x > area.right || point.y < area.top || point.y > area.bottom) return false;
    // Has to run before m_HasPosition is set: only a first placing changes the state, while moving
    // an inn keeps the one it had.
    if (!m_HasPosition) m_State = kInnPlacedState;
    m_HasPosition = true;
    m_Placed = true;
    // From window to picture coordinates: a click at x = 110 in an area that starts at 10 is
    // stored as 100.
    m_Position = TPoint{point.x - area.left, point.y - area.top};
    if (m_Current >= 0) {
        TInnPosEntry& e = m_Inns[static_cast<size_t>(m_Current)];
        e.x = m_Position.x;
        e.y = m_Position.y;
        e.state = m_State;
    }
    Invalidate(nullptr, 0);
    return true;
}

void CUIAdvInnPosDlg::OnMouse(uint32_t code, TPoint16 point) {
    if (code == EV_RBUTTONDOWN || code == EV_RBUTTONDOWN + EV_PARENT_OFFSET) BringToTop();
    // The event is accepted with and without the parent offset. A release outside the picture
    // changes nothing, and the base class gets the event in either case.
    if (code == EV_LBUTTONUP + EV_PARENT_OFFSET || code == EV_LBUTTONUP) PlaceAt(point);
    CUITemplateDialog::OnMouse(code, point);
}

// Gives null unless an adventure is being edited, the building is a town hall and there is a
// desktop to hold the dialog.
CUIAdvInnPosDlg* OpenInnPositionsDialogFor(CZRBuilding* building) {
    const CZREditGame* game = GetEditGame();
    auto* hall = ZrCast<CZRTownHall>(building);
    CWindow* desktop = GetEditorUI().desktop;
    if (!game || !game->adventure || !hall || !desktop) return nullptr;
    return new CUIAdvInnPosDlg(desktop, hall);
}

namespace inn_pos_dlg_detail {
// Drops the returned dialog, so that the function fits the notification's signature.
void OpenInnDialogFromNotification(CZRBuilding* building) { OpenInnPositionsDialogFor(building); }
}  // namespace inn_pos_dlg_detail

void InstallInnPositionsDialog() { ExplorerNotifications().openInnPositions = &OpenInnDialogFromNotification; }
