/*
 * Gathers the active notes into one record per map and presents them in a single dialog. Fill
 * takes the records from CollectMapNotes and builds the list from them, ShowRow displays one
 * record, and ShowMapNotes selects a row by name and moves the view to its place. List rows and
 * m_Rows share the same index, which the event handling relies on. The free functions reach the
 * open window through g_Window, which the constructor sets and the destructor clears.
 * SetNotesWindowHooks must have supplied a desktop before ShowNotesWindow can open anything.
 */
#include "ingame/notes_window.h"

#include "engine/core/cp1252.h"
#include "engine/core/log.h"
#include "engine/graphics/bitmap.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/map/map.h"
#include "game/world/ports/network.h"
#include "game/world/world.h"
#include "ingame/interface_wnd.h"
#include "scenario/note_log.h"
#include "session/basic_game.h"
#include "session/game_desc.h"
#include "session/game_natives.h"
#include "view/zoom_map.h"

#include <algorithm>

namespace notes_window_detail {

CZRNotesWnd* g_Window = nullptr;
bool g_DialogOpen = false;
CWindow* (*g_Desktop)() = nullptr;
CWindow* (*g_ViewWindow)() = nullptr;

bool PeersConnected() { return GetWorld().Ports().network->HasConnectedPeers(); }

// Empty when there is no current game; CollectMapNotes then flags every note that names a map as
// belonging to another one.
std::string CurrentMapName() {
    CZRBasicGame* game = GetCurrentGame();
    return game ? game->mapName : std::string();
}

std::string TranslateMapName(const std::string& name) {
    // The map's registry is asked before the game's, so its translation wins when both know the
    // name. A name neither table knows is shown as it stands.
    for (CZRNoteRegistry* r : {GetMapNoteRegistry(), GetGameNoteRegistry()}) {
        CTextTable* t = r ? r->GetTranslationTable() : nullptr;
        if (t && t->Find(name.c_str())) return t->Translate(name.c_str());
    }
    return name;
}

bool InsideCurrentMap(TPoint p) {
    // Valid coordinates run from 0 to width - 1 and height - 1. With no map loaded nothing is
    // inside.
    const CZRMap* map = GetWorld().GetMap();
    return map && p.x >= 0 && p.y >= 0 && p.x < static_cast<int32_t>(map->GetWidth()) &&
           p.y < static_cast<int32_t>(map->GetHeight());
}

// A row wrapped in its rectangle, in the list's colour pair for (selected, other map): pairs 0, 1
// ("Focus" colours of the template: another map), 4 and 5 (selected).
void DrawNotesRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    const TListItem* item = list->Item(index);
    if (!item || !item->text || !list->Font()) return;
    // The selection adds 4 and the other-map flag adds 1, so a selected row of another map uses
    // pair 4 + 1 = 5.
    const int pair = (list->IsSelected(index) ? 4 : 0) + ((item->user1 & 1) ? 1 : 0);
    std::u16string wide;
    // The bytes are read as unsigned because a signed char would turn those above 0x7F negative
    // before the lookup. Byte 0x80, for example, becomes U+20AC; a byte with no code point becomes
    // a question mark.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(item->text); *p; ++p) {
        const uint32_t code = Cp1252ToCodePoint(*p);
        wide.push_back(code ? static_cast<char16_t>(code) : u'?');
    }
    if (list->BackPixel(pair) != kNoPixel) dc->FillRect(rect, list->BackPixel(pair));
    TSize16 size;
    DrawTextWrapped(rect, &size, list->Font(), wide.c_str(), -1, dc, list->TextPixel(pair), list->BackPixel(pair), false,
                    false, true, true);
}

void ShowNotesControl(CWindow* w, bool shown) {
    if (w) w->ModifyStyle(shown ? uint32_t{WS_VISIBLE} : 0u, shown ? 0u : uint32_t{WS_VISIBLE}, 1);
}
void EnableNotesControl(CWindow* w, bool enabled) {
    if (w) w->ModifyStyle(enabled ? 0u : uint32_t{WS_DISABLED}, enabled ? uint32_t{WS_DISABLED} : 0u, 1);
}

// After the view jumped: the zoom map takes the view's new centre (its frame of the main view and
// the place a hold-release returns to), and when it shows, its picture is made again and redrawn.
void FollowWithZoomMap() {
    CZRZoomMap* zoom = GetZoomMap();
    if (!zoom) return;
    // The centre is saved even while the zoom map is hidden, so it must come before the IsShown
    // test; only the costlier rebuild depends on the map being shown.
    zoom->SaveViewCentre();
    if (!zoom->IsShown()) return;
    zoom->Rebuild();
    zoom->Invalidate(nullptr, 1);
}

}  // namespace notes_window_detail

using namespace notes_window_detail;

bool InGameDialogOpen() { return g_DialogOpen; }
// The flag is shared: Start sets it and the window's destructor clears it, and other dialogs can
// set it through here.
void SetInGameDialogOpen(bool open) { g_DialogOpen = open; }

std::vector<TZRMapNotes> CollectMapNotes() {
    std::vector<TZRMapNotes> rows;
    const CZRNoteLog* log = GetNoteLog();
    if (!log) return rows;
    const std::string current = CurrentMapName();
    for (const auto& entry : log->GetActiveNotes()) {
        const auto& note = entry.second;
        // A linear search keeps the rows in the order their maps first appear, which a keyed
        // container would not.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TZRMapNotes& r) { return r.map == note.map; });
        if (it == rows.end()) {
            TZRMapNotes r;
            r.map = note.map;
            r.title = TranslateMapName(note.map);
            r.otherMap = note.map != current;
            rows.push_back(r);
            // push_back may move the rows and invalidate the iterator, so it is taken again from
            // the new end.
            it = rows.end() - 1;
        }
        // The blank line goes in only between notes: texts "A" and "B" give "A", a blank line,
        // then "B", with nothing trailing.
        if (!it->text.empty()) it->text += "\n\n";
        it->text += note.text;
        // A record keeps the first usable place. Later notes are considered only while either
        // coordinate is still -1.
        if (!(it->location.x != -1 && it->location.y != -1) && note.HasLocation()) it->location = note.location;
    }
    return rows;
}

std::string MapNotesText(const TZRMapNotes& notes) {
    std::string out;
    CZRBasicGame* game = GetCurrentGame();
    if (game) {
        // The table maps folders to map names, so the search is by value and stops at the first
        // folder whose map has the wanted name, whether or not its description could be read.
        for (const auto& [folder, name] : game->mapTable) {
            if (name != notes.map) continue;
            CZRMapDesc desc;
            const std::string path = "CurrentGame/Maps/" + folder + "/map.xml";
            // A description that cannot be read is left out; the notes still show.
            if (!ParseXMLFileWithHandler(&desc, path.c_str()) && !desc.descr.empty()) {
                CZRLanguageList* languages = GetLanguageList();
                CTextTable* table = languages ? languages->GetMainTable() : nullptr;
                out = (table ? std::string(table->Translate(desc.descr.c_str())) : desc.descr) + "\n\n";
            }
            break;
        }
    }
    return out + notes.text;
}

CZRNotesWnd::CZRNotesWnd(CWindow* parent) : CUITemplateDialog(parent, TRect16{}, 0) { g_Window = this; }

CZRNotesWnd::~CZRNotesWnd() {
    // The pointer is cleared only if it still refers to this window, so destroying one window
    // cannot unregister another.
    if (g_Window == this) g_Window = nullptr;
    CZRBasicGame* game = GetCurrentGame();
    // Only a pause that Start made is undone; a game left running for network peers gets no Resume
    // call.
    if (m_Paused && game) game->Resume(0);
    g_DialogOpen = false;
    CWindow* view = g_ViewWindow ? g_ViewWindow() : nullptr;
    if (view && Desktop()) Desktop()->SetFocus(view);
}

// Call once after the layout is loaded. The dialog is fitted to its text before its rectangle is
// read, because centring needs the final size: a window 300 wide on a desktop 800 wide starts 250
// from the left edge.
void CZRNotesWnd::Start() {
    ModifyStyle(DLG_MODAL, 0, 0);
    Open();
    FitDialogToText(this, kIdTitle, kNotesFitA, kNotesFitB);
    g_DialogOpen = true;
    Fill();
    TRect16 desktop{}, own{};
    if (Desktop()) Desktop()->GetRect(&desktop);
    GetRect(&own);
    const int32_t w = own.right - own.left, h = own.bottom - own.top;
    const int32_t x = desktop.left + (desktop.right - desktop.left - w) / 2, y = desktop.top + (desktop.bottom - desktop.top - h) / 2;
    SetRect(TRect16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)}, 1, 1);
    if (Desktop()) Desktop()->SetFocus(this);
    CZRBasicGame* game = GetCurrentGame();
    if (game && !PeersConnected()) {
        game->Pause(0);
        game->HidePausedDialog();
        // Remembers that the pause belongs to this window, for the destructor.
        m_Paused = true;
    }
}

// Rebuilds everything from the note log and goes back to the first row, so a refresh drops the
// player's earlier selection. It may be called repeatedly while the window is open.
void CZRNotesWnd::Fill() {
    if (auto* text = GetControlAs<CUITextW>(kNotesText)) text->SetText("", 1);
    m_Rows = CollectMapNotes();
    auto* list = GetControlAs<CUISList>(kNotesList);
    if (list) {
        list->RemoveItems(0, list->ItemCount(), 0);
        // Each row's text is a StrDuplicate copy that belongs to the list, so the list needs this
        // function to release it.
        list->SetFreeItem(FreeItemText);
        list->SetRenderer(DrawNotesRow, ListMeasureIconLeft);
        for (size_t i = 0; i < m_Rows.size(); ++i)
            list->AddItem(StrDuplicate(m_Rows[i].title.c_str()), nullptr, m_Rows[i].otherMap ? 1u : 0u, static_cast<uint32_t>(i),
                          list->ItemCount(), 1);
        list->SetItemCount(list->ItemCount(), 1);
    }
    // Disabled up front because an empty log never reaches ShowRow, which otherwise decides the
    // button's state.
    EnableNotesControl(FindChild(kNotesGoTo), false);
    if (!m_Rows.empty()) {
        if (list) {
            list->SelectSingle(0, 0, 1);
            list->EnsureVisible(0, 0, 1);
        }
        ShowNotesControl(FindChild(kNotesEmpty), false);
        ShowRow(0);
    } else {
        ShowNotesControl(FindChild(kNotesEmpty), true);
    }
}

void CZRNotesWnd::ShowRow(int32_t row) {
    const bool valid = row >= 0 && static_cast<size_t>(row) < m_Rows.size();
    // Stands in for an invalid row so that the code below can read one record either way. It has
    // to be a named local because the reference may bind to it.
    const TZRMapNotes empty;
    const TZRMapNotes& notes = valid ? m_Rows[static_cast<size_t>(row)] : empty;
    if (auto* text = GetControlAs<CUITextW>(kNotesText)) text->SetText(valid ? MapNotesText(notes).c_str() : "", 1);
    const bool here = notes.location.x != -1 && notes.location.y != -1 && valid && !notes.otherMap;
    EnableNotesControl(FindChild(kNotesGoTo), here);
}

// Accepts either the map's own name or its translated title. The first match wins, and -1 means no
// row.
int32_t CZRNotesWnd::FindRow(const std::string& map) const {
    for (size_t i = 0; i < m_Rows.size(); ++i)
        if (m_Rows[i].map == map || m_Rows[i].title == map) return static_cast<int32_t>(i);
    return -1;
}

intptr_t CZRNotesWnd::OnEvent(TEvent* event) {
    auto* source = static_cast<CWindow*>(event->source);
    // Events from anything but a direct child get id 0, match none of the branches and go to the
    // base class.
    const uint32_t id = source && source->Parent() == this ? source->GetId() : 0;
    auto* list = GetControlAs<CUISList>(kNotesList);
    const int32_t selected = list ? list->SelectedItem() : -1;
    if (id == kNotesList && event->code == LN_SELCHANGED) {
        ShowRow(selected);
        return 0;
    }
    if (id == kNotesList && event->code == LN_DBLCLICKED) {
        if (selected >= 0 && static_cast<size_t>(selected) < m_Rows.size()) ShowMapNotes(m_Rows[static_cast<size_t>(selected)].map.c_str());
        return 0;
    }
    if (event->code == BN_CLICK && id) {
        if (id == kNotesClose) {
            // Close ends in the destructor, so no member may be touched afterwards; hence the
            // immediate return.
            Close(0);
            return 0;
        }
        if (id == kNotesGoTo) {
            if (selected >= 0 && static_cast<size_t>(selected) < m_Rows.size()) ShowMapNotes(m_Rows[static_cast<size_t>(selected)].map.c_str());
            return 0;
        }
        // A click on another control shows the selected row again, and the event still goes on to
        // the base class.
        ShowRow(selected);
    }
    return CUITemplateDialog::OnEvent(event);
}

void SetNotesWindowHooks(CWindow* (*desktop)(), CWindow* (*viewWindow)()) {
    g_Desktop = desktop;
    g_ViewWindow = viewWindow;
}

CZRNotesWnd* GetNotesWindow() { return g_Window; }

void ShowNotesWindow(const char* mapName) {
    if (!g_Window) {
        CWindow* desktop = g_Desktop ? g_Desktop() : nullptr;
        if (!desktop) return;
        auto* window = new CZRNotesWnd(desktop);
        if (ErrName e = window->LoadFromFile(kNotesLayout, nullptr, nullptr, kZRUITypeTable))
            LogMessage("Can't load required file: %s (%s)", kNotesLayout, e);
        window->Start();
    }
    // Runs for a window that was already open too, so a second call only changes the row. An empty
    // name leaves the selection alone.
    if (mapName && mapName[0]) ShowMapNotes(mapName);
}

void RefreshNotesWindow() {
    if (g_Window) g_Window->Fill();
}

void ShowMapNotes(const char* mapName) {
    // Does nothing while the window is closed or when no row matches, so callers need not check
    // first.
    if (!g_Window || !mapName) return;
    const int32_t row = g_Window->FindRow(mapName);
    if (row < 0) return;
    if (auto* list = g_Window->GetControlAs<CUISList>(kNotesList)) {
        list->SelectSingle(row, 0, 1);
        list->EnsureVisible(row, 0, 1);
    }
    g_Window->ShowRow(row);
    const TZRMapNotes& notes = g_Window->Rows()[static_cast<size_t>(row)];
    // The bounds are tested here because ShowRow enables the button from the coordinates alone. A
    // place outside the map still has its row selected and shown, but the view stays put.
    if (!notes.otherMap && notes.location.x != -1 && notes.location.y != -1 && InsideCurrentMap(notes.location)) {
        CenterViewOn(notes.location, false);
        FollowWithZoomMap();
    }
}

void CloseNotesWindow() {
    if (g_Window) g_Window->Close(0);
}
