/*
 * Lists the maps of the edited game and edits the properties of the current one. The list page
 * copies the game's map table into m_Maps and shows it in key order, so a row number is turned
 * into a map key through RowKey. Creating, deleting and importing change the folders on disk, then
 * RescanMaps reads the table again and refills the list. Changing map rebuilds the explorer trees,
 * which may destroy the page that asked for it. The current map page adds fields that ReadDocument
 * fills from the map description and WriteDocument stores back.
 */
#include "editor/documents/maps_list_page.h"

#include "editor/documents/page_controls.h"
#include "editor/documents/explorer.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/files/file_utils.h"
#include "engine/files/mounts.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/text_encoding.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/inn.h"
#include "scenario/note_log.h"
#include "scenario/notes.h"
#include "session/game_setup.h"
#include "view/map_view.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

const char kCurMapLayout[] = "EditorIni/AdvCurMap.ini";
const char kCurMapImage[] = "EditorRes/curmap.bmp";
const char kNewMapTemplate[] = "Packs/newmap/Maps/1";
const char kGameMapsFolder[] = "CurrentGame/Maps/";
const char kMapsListSection[] = "MapsList";
const char kMapPropsSection[] = "MapProps";

namespace maps_list_detail {






// The map being edited.
std::string EditedMap(const CZREditGame* game) { return game->GetCurrentMapName(); }

// Notes refer to their map by name, so a renamed map would lose them without this. Both the id
// table and the list are walked; a note found in both is changed in the first pass and no longer
// matches in the second. A null registry or note is skipped.
void RenameNotesOfMap(CZRNoteRegistry* registry, const std::string& from, const std::string& to) {
    if (!registry) return;
    for (const auto& [id, note] : registry->ById())
        if (note && note->map == from) note->map = to;
    for (const auto& entry : registry->List())
        if (entry.first && entry.first->map == from) entry.first->map = to;
}

// The width of the icon column: the current-map picture's and 2 pixels.
int32_t IconColumn(CUISList* list) {
    auto* page = list ? ZrCast<CUIAdvMapsListPage>(list->Parent()) : nullptr;
    CBitmap* image = page ? page->CurrentMapImage() : nullptr;
    // A picture 16 pixels wide gives a column of 18. Without a picture, or outside a maps list
    // page, the text starts at the row's left edge.
    return image ? image->Width() + 2 : 0;
}

// A row: the picture (on the map being edited) in the icon column, the name after it.
void DrawMapRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    const TListItem* item = list->Item(index);
    if (!item) return;
    const int combination = list->Combination(index);
    if (item->image) {
        // Centres the picture; bottom is inclusive, hence the + 1. With top 10, bottom 29 and a
        // height of 16 this gives 10 + (20 - 16) / 2 = 12.
        const int32_t y = rect.top + (rect.bottom - rect.top + 1 - item->image->Height()) / 2;
        dc->Blit(item->image, rect.left, y, item->image->Width(), item->image->Height(), 0, 0, kNoPixel, nullptr);
    }
    if (!item->text || !list->Font()) return;
    // One extra element leaves room for the terminating zero, as the text is drawn with length -1.
    std::vector<char16_t> wide(static_cast<size_t>(Utf8Length(item->text)) + 1, 0);
    Utf8ToWide(wide.data(), static_cast<int32_t>(wide.size()), item->text, -1);
    TRect16 area = rect;
    // The column is left free on every row, with or without a picture, so that the names line up.
    area.left = static_cast<int16_t>(rect.left + IconColumn(list));
    TSize16 size;
    DrawTextWrapped(area, &size, list->Font(), wide.data(), -1, dc, list->TextPixel(combination),
                    list->BackPixel(combination), false, false, false, false);
}

// Height is the larger of the text and the picture: 14 and 16 give 16. The picture counts even for
// rows that do not show it, so the row height does not jump when another map becomes current.
void MeasureMapRow(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    int32_t textHeight = 0;
    const TListItem* item = list->Item(index);
    if (item && item->text && list->Font()) {
        std::vector<char16_t> wide(static_cast<size_t>(Utf8Length(item->text)) + 1, 0);
        Utf8ToWide(wide.data(), static_cast<int32_t>(wide.size()), item->text, -1);
        TSize16 size;
        // Measures without a device context, in an area so large that a name is not wrapped for
        // lack of width.
        DrawTextWrapped(TRect16{0, 0, 0x7FFE, 0x7FFE}, &size, list->Font(), wide.data(), -1, nullptr, kNoPixel,
                        kNoPixel, false, false, false, false);
        textHeight = size.height;
    }
    auto* page = ZrCast<CUIAdvMapsListPage>(list->Parent());
    CBitmap* image = page ? page->CurrentMapImage() : nullptr;
    *width = list->ItemWidth();
    *height = std::max<int32_t>(textHeight, image ? image->Height() : 0);
}

}  // namespace maps_list_detail

using namespace maps_list_detail;
using namespace page_controls;

// Finds the lowest unused number from 1 up: keys "1", "2" and "4" give 3. Keys that are not plain
// numbers are ignored. If every number below kMaxMapNumber is taken, the result is kMaxMapNumber
// itself, without a test of whether it is free.
int32_t FirstFreeMapNumber(const std::map<std::string, std::string>& maps) {
    int32_t i = 1;
    for (; i < kMaxMapNumber; ++i)
        if (!maps.count(std::to_string(i))) break;
    return i;
}

// ---- the item ----

CUIAdvCurMapBrowseable::CUIAdvCurMapBrowseable() : CUIAdvBrowseable("Current map", kCurMapLayout, "CurMap") {}

// The page is built with the maps list kind, which sets the base of the list's control ids.
CUIAdvPropertyPage* CUIAdvCurMapBrowseable::CreatePage(CUIDialog* holder) {
    return new CUIAdvCurMapPage(kMapsListKind, holder, this);
}

CUIAdvBrowseable* MakeCurMapItem() { return new CUIAdvCurMapBrowseable(); }

// ---- the maps list ----

const char CUIAdvMapsListPage::s_ClassName[] = "CUIAdvMapsListPage";
// Matches by the address of s_ClassName, so equal text at another address does not count.
void* CUIAdvMapsListPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvPropertyPage::IsKindOf(className);
}

// Each kind gets its own block of control ids: kind 1 starts at 0x1000000, kind 2 at 0x2000000.
// The picture is optional, and the page works without it.
CUIAdvMapsListPage::CUIAdvMapsListPage(int32_t kind, CUIDialog* holder, CUIAdvBrowseable* item)
    : CUIAdvPropertyPage(holder, item, kPageAutoApplyMs), m_IdBase(static_cast<uint32_t>(kind) * 0x1000000u) {
    void* object = nullptr;
    if (GetRLCache() && !GetRLCache()->Load(RES_BITMAP, kCurMapImage, &object, nullptr) && object) {
        m_Image = ZrCast<CBitmap>(static_cast<CObject*>(object));
        // An object of another type is handed back at once, because m_Image stays null and the
        // destructor would not free it.
        if (!m_Image) GetRLCache()->Free(RES_BITMAP, &object);
    }
}

CUIAdvMapsListPage::~CUIAdvMapsListPage() {
    // The rows point into the maps copy and at the image: they go first.
    if (CUISList* list = List()) list->RemoveItems(0, list->ItemCount(), 0);
    // The reference taken from the cache in the constructor is given back here, through the same
    // CObject pointer type that Load delivered.
    if (m_Image && GetRLCache()) {
        void* object = static_cast<CObject*>(m_Image);
        GetRLCache()->Free(RES_BITMAP, &object);
    }
    m_Image = nullptr;
}

CUISList* CUIAdvMapsListPage::List() const {
    return const_cast<CUIAdvMapsListPage*>(this)->GetControlAs<CUISList>(m_IdBase + kIdMapsList);
}

// Rows follow the map's string order, not numeric order: with keys "1", "2" and "10", row 1 is
// "10". A negative row or one past the end gives an empty key, which callers take as "no map".
std::string CUIAdvMapsListPage::RowKey(int32_t row) const {
    if (row < 0) return {};
    auto it = m_Maps.begin();
    for (int32_t i = 0; i < row && it != m_Maps.end(); ++i) ++it;
    return it == m_Maps.end() ? std::string() : it->first;
}

// The reverse of RowKey, with -1 for a key that is not in the copy.
int32_t CUIAdvMapsListPage::RowOf(const std::string& key) const {
    int32_t row = 0;
    for (const auto& entry : m_Maps) {
        if (entry.first == key) return row;
        ++row;
    }
    return -1;
}

void CUIAdvMapsListPage::OnSectionChanged(const std::string& section) {
    if (section == kMapsListSection) ReadDocument();
}

void CUIAdvMapsListPage::ReadDocument() {
    CUIAdvPropertyPage::ReadDocument();
    FillMapsList();
}

void CUIAdvMapsListPage::WriteDocument() { CUIAdvPropertyPage::WriteDocument(); }

// Refills the list from the game's map table and keeps the selection on the same map. The
// selection is remembered by key because rows shift when maps come or go.
void CUIAdvMapsListPage::FillMapsList() {
    CUISList* list = List();
    CZREditGame* game = GetEditGame();
    std::string selected;
    if (list) {
        selected = RowKey(list->SelectedItem());
        // The rows point at names inside m_Maps, so they are removed before the assignment below
        // replaces it.
        list->RemoveItems(0, list->ItemCount(), 0);
    }
    // Done even when there is no list, so RowKey and RowOf still work on current data. Without a
    // game the copy becomes empty.
    m_Maps = game ? game->mapTable : std::map<std::string, std::string>{};
    if (!list) return;
    if (m_Image) {
        // The own renderer is needed only for the picture column; without a picture the list keeps
        // the one it has.
        list->SetRenderer(&DrawMapRow, &MeasureMapRow);
        list->ModifyStyle(LS_ICONONLY, 0, 0);
    }
    const std::string edited = game ? EditedMap(game) : std::string();
    for (const auto& [key, name] : m_Maps)
        list->AddItem(name.c_str(), key == edited ? m_Image : nullptr, 0, 0, list->ItemCount(), 0);
    list->SetItemCount(list->ItemCount(), 1);
    // A selected map that has been deleted is not found and leaves the list without a restored
    // selection.
    const int32_t row = selected.empty() ? -1 : RowOf(selected);
    if (row >= 0) list->SelectSingle(row, 0, 1);
}

// Reads the map table again from the folders on disk. The old table is dropped first, so a failed
// scan does not leave deleted maps in it; the error is only logged and the list is refilled all
// the same.
void CUIAdvMapsListPage::RescanMaps() {
    if (CZREditGame* game = GetEditGame()) {
        game->mapTable.clear();
        std::string folder = kGameMapsFolder;
        // Drops the trailing slash, giving "CurrentGame/Maps".
        folder.pop_back();
        if (ErrName err = EnumerateMaps(folder.c_str(), &game->mapTable))
            LogMessage("Can't read the maps of %s (%s)", folder.c_str(), err);
    }
    FillMapsList();
    SetModified(kMapsListSection);
}

// Copies the template into a new folder named by the first free number. Failures are logged, and
// the rescan at the end runs in every case so the list matches the disk.
void CUIAdvMapsListPage::NewMap() {
    CZREditGame* game = GetEditGame();
    if (!game) return;
    const std::string key = std::to_string(FirstFreeMapNumber(game->mapTable));
    const std::string target = kGameMapsFolder + key;
    std::string maps = kGameMapsFolder;
    maps.pop_back();
    // Checked before anything is created, so a missing template leaves no folder behind.
    if (!FileExists((std::string(kNewMapTemplate) + "/map.xml").c_str())) {
        LogMessage("Can't make a new map: %s has no map.xml", kNewMapTemplate);
    } else if (ErrName err = FileMkDir(maps.c_str(), key.c_str())) {
        // A folder that is there already (not a map: it has no readable map.xml) is not ours to
        // fill or to remove.
        LogMessage("Can't make %s (%s)", target.c_str(), err);
    } else {
        // Made only to know that the folder is ours; the copy makes it again.
        FileRmDir(maps.c_str(), key.c_str());
        // A copy that fails halfway is removed whole. This is allowed only because the folder
        // creation above has shown that nothing was there before.
        if (ErrName copyErr = CopyDirectoryTree(kNewMapTemplate, target.c_str(), true)) {
            LogMessage("Can't copy %s to %s (%s)", kNewMapTemplate, target.c_str(), copyErr);
            if (ErrName removeErr = RemoveDirectoryTree(target.c_str(), true, true))
                LogMessage("Can't remove %s (%s)", target.c_str(), removeErr);
        }
    }
    RescanMaps();
}

// Deletes the map of a row with its inn records and its folder. The map being edited cannot be
// deleted, and a row without a map does nothing.
void CUIAdvMapsListPage::DeleteMap(int32_t row) {
    CZREditGame* game = GetEditGame();
    const std::string key = RowKey(row);
    if (!game || key.empty() || key == EditedMap(game)) return;
    // The start map must not name a deleted map, so it moves to the next row, or to the previous
    // one at the end. With maps 1, 2 and 3, deleting start map 3 makes 2 the start. m_Maps still
    // holds the old table here, so the neighbours can be found.
    if (game->gameDesc.startmap == key) {
        const std::string next = RowKey(row + 1);
        game->gameDesc.startmap = next.empty() ? RowKey(row - 1) : next;
    }
    // Paths are collected before any record is deleted, so the deletions cannot disturb the index
    // loop.
    std::vector<std::string> inns;
    for (int32_t i = 0; i < GetInnCount(); ++i) {
        const std::string path = GetInnPath(i);
        if (!path.empty() && GetInnMapFolder(path) == key) inns.push_back(path);
    }
    for (const std::string& path : inns) DeleteInnRecord(path);
    const std::string folder = kGameMapsFolder + key;
    if (ErrName err = RemoveDirectoryTree(folder.c_str(), true, true))
        LogMessage("Can't remove %s (%s)", folder.c_str(), err);
    RescanMaps();
}

// Changes the edited map, refills every open explorer, then returns the explorer that held this
// page to the same tree position. Everything needed later is copied into locals before the trees
// are cleared.
void CUIAdvMapsListPage::SelectMap(int32_t row) {
    CZREditGame* game = GetEditGame();
    const std::string key = RowKey(row);
    if (!game || key.empty()) return;
    CUIAdvBrowseable* item = AdvItem();
    CUIAdvExplorerDlg* home = nullptr;
    TIndexPath path;
    const std::vector<CUIAdvExplorerDlg*> explorers = OpenExplorers();
    for (CUIAdvExplorerDlg* explorer : explorers) {
        CUITreeBrowser* browser = explorer->GetBrowser();
        if (!browser) continue;
        // Only the explorer whose tree holds this page's item is restored. Its position is kept as
        // an index path, since the item pointers do not survive ClearBrowser.
        if (!home && item && browser->Holds(item)) {
            path = browser->GetIndexPath(browser->GetSelected());
            home = explorer;
        }
        ClearBrowser(browser);
    }
    // This page may have gone with its item: nothing of it is used from here on.
    if (ErrName err = game->ChangeMap(key.c_str())) LogMessage("Can't change to the map %s (%s)", key.c_str(), err);
    // A failed change is only logged; the trees were emptied above and have to be filled again
    // either way.
    for (CUIAdvExplorerDlg* explorer : OpenExplorers()) {
        if (CUITreeBrowser* browser = explorer->GetBrowser()) FillExplorerTree(browser, 0);
        if (CWindow* parent = explorer->Parent()) parent->BringChildToTop(explorer, 1);
    }
    if (!home || path.empty()) return;
    CUITreeBrowser* browser = home->GetBrowser();
    CBrowseable* found = browser ? browser->FindByIndexPath(path, true) : nullptr;
    auto* adv = ZrCast<CUIAdvBrowseable>(found);
    if (!adv) return;
    browser->SelectItem(adv->Node());
    browser->MakeVisible(adv);
    // The item at the old position may now have another page type; the row is selected only if it
    // is a maps list page. That page is a new object, not this one.
    if (auto* page = ZrCast<CUIAdvMapsListPage>(adv->GetPage())) {
        page->ShowPage(2);
        if (CUISList* list = page->List()) list->SelectSingle(row, 0, 1);
    }
}

// Clicks carry the control id in p1, while for a double click p1 is the row and the id comes from
// SourceId. Handled events return at once, without the base call, because SelectMap may have
// destroyed this page.
intptr_t CUIAdvMapsListPage::OnEvent(TEvent* event) {
    const uint32_t id = event->code == BN_CLICK ? static_cast<uint32_t>(event->p1) : SourceId(event);
    CUISList* list = List();
    if (event->code == LN_DBLCLICKED && id == m_IdBase + kIdMapsList) {
        SelectMap(static_cast<int32_t>(event->p1));
        return 0;
    }
    if (event->code == BN_CLICK) {
        // Without a list or a selection the row is -1, which SelectMap and DeleteMap turn into an
        // empty key and ignore.
        const int32_t row = list ? list->SelectedItem() : -1;
        if (id == m_IdBase + kIdMapsNew) {
            NewMap();
            return 0;
        }
        if (id == m_IdBase + kIdMapsMakeCurrent) {
            SelectMap(row);
            return 0;
        }
        if (id == m_IdBase + kIdMapsDelete) {
            DeleteMap(row);
            return 0;
        }
        if (id == m_IdBase + kIdMapsImportAdventure || id == m_IdBase + kIdMapsImportScenario) {
            const bool adventures = id == m_IdBase + kIdMapsImportAdventure;
            RunImportMapDialog(adventures ? "adventures/" : "scenarios/", "bfhp", adventures);
            // Done whatever the dialog's outcome, as its result is not examined.
            RescanMaps();
            return 0;
        }
    }
    return CUIAdvPropertyPage::OnEvent(event);
}

// ---- the current map page ----

const char CUIAdvCurMapPage::s_ClassName[] = "CUIAdvCurMapPage";
void* CUIAdvCurMapPage::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUIAdvMapsListPage::IsKindOf(className);
}

CUIAdvCurMapPage::CUIAdvCurMapPage(int32_t kind, CUIDialog* holder, CUIAdvBrowseable* item)
    : CUIAdvMapsListPage(kind, holder, item) {}

// Map properties matter here as well as the list, so a change to either section reloads both.
void CUIAdvCurMapPage::OnSectionChanged(const std::string& section) {
    if (section == kMapsListSection || section == kMapPropsSection) ReadDocument();
}

void CUIAdvCurMapPage::ShowStart() {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d, %d", m_StartX, m_StartY);
    WriteText(this, kIdMapStart, buffer);
}

// Loads the list and the fields from the game's map description. The start point is copied into
// m_StartX and m_StartY, so one set on the page but not yet written is replaced.
void CUIAdvCurMapPage::ReadDocument() {
    FillMapsList();
    if (CZREditGame* game = GetEditGame()) {
        const CZRMapDesc& map = game->mapDesc;
        WriteText(this, kIdMapName, map.name);
        WriteText(this, kIdMapDisplayName, map.displayname);
        WriteText(this, kIdMapDescription, map.descr);
        WriteText(this, kIdMapExplored, map.explored);
        SetToggle(this, kIdMapNoFog, map.NoFog != 0);
        SetToggle(this, kIdMapNoExplore, map.NoExplore != 0);
        m_StartX = map.startx;
        m_StartY = map.starty;
        ShowStart();
    }
    CUIAdvPropertyPage::ReadDocument();
}

// Stores the fields in the map description in memory; writing it to a file is left to the callers.
// Each text is read with a limit of 4095.
void CUIAdvCurMapPage::WriteDocument() {
    CUIAdvPropertyPage::WriteDocument();
    CZREditGame* game = GetEditGame();
    if (!game) return;
    CZRMapDesc& map = game->mapDesc;
    // Kept because the notes still carry the old name and are matched by it after the new one is
    // stored.
    const std::string oldName = map.name;
    map.name = ReadText(this, kIdMapName, 4095);
    if (map.name != oldName) {
        RenameNotesOfMap(GetGameNoteRegistry(), oldName, map.name);
        RenameNotesOfMap(GetMapNoteRegistry(), oldName, map.name);
    }
    map.displayname = ReadText(this, kIdMapDisplayName, 4095);
    map.descr = ReadText(this, kIdMapDescription, 4095);
    map.explored = ReadText(this, kIdMapExplored, 4095);
    map.NoFog = Toggled(this, kIdMapNoFog) ? 1 : 0;
    map.NoExplore = Toggled(this, kIdMapNoExplore) ? 1 : 0;
    map.startx = m_StartX;
    map.starty = m_StartY;
}

// Handles the map's own fields and leaves the list and its buttons to the base page. Text and
// combo changes count only for ids from 0x1000000 to 0x1FFFFFF, the block of kind 1.
intptr_t CUIAdvCurMapPage::OnEvent(TEvent* event) {
    const uint32_t id = event->code == BN_CLICK ? static_cast<uint32_t>(event->p1) : SourceId(event);
    if ((event->code == TN_CHANGED || event->code == kPageComboSelected) && id >= 0x1000000 && id <= 0x1FFFFFF) {
        SetModified(kMapPropsSection);
        if (id == kIdMapName) {
            // The list shows the new name at once.
            WriteDocument();
            // The order matters: the fields go into the description, the description goes to disk,
            // and only then are the maps scanned, since the scan replaces the table with what it
            // reads from files.
            if (CZREditGame* game = GetEditGame()) {
                if (ErrName err = game->mapDesc.WriteMapDescXML("CurrentMap/map.xml"))
                    LogMessage("Can't write CurrentMap/map.xml (%s)", err);
            }
            RescanMaps();
        }
        return 0;
    }
    if (event->code == BN_CLICK) {
        if (id == kIdMapSetStart) {
            if (CZRView* view = GetMapView()) {
                const TRect& r = view->GetVisibleRect();
                // The start becomes the middle of the visible part of the map: left 200 and right
                // 1000 give x = 600. It stays in the page until WriteDocument stores it.
                m_StartX = (r.left + r.right) / 2;
                m_StartY = (r.top + r.bottom) / 2;
                ShowStart();
            }
            SetModified(kMapPropsSection);
            return 0;
        }
        if (id == kIdMapGoToStart) {
            // Uses the page's own values, so a start point that has just been set can be visited
            // before it is written.
            if (CZRView* view = GetMapView()) view->CenterAt(m_StartX, m_StartY);
            return 0;
        }
        // The toggle's state is not read here; WriteDocument fetches it from the control later.
        if (id == kIdMapNoFog || id == kIdMapNoExplore) {
            SetModified(kMapPropsSection);
            return 0;
        }
    }
    return CUIAdvMapsListPage::OnEvent(event);
}
