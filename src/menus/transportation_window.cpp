/*
 * Runs the inn map as a dialog that deletes itself. OpenTransportationWindow builds it, Start
 * loads the layout, pictures and inn list, and mouse and key events drive it from then on. Mouse
 * moves go through Hover, which picks the hot inn and the status text; a click acts on that hot
 * inn, not on its own point. m_Current and m_Hot are positions in m_Inns, or -1 for none, while an
 * entry's index is its record slot. The child view calls back into DrawMap to paint.
 */
#include "menus/transportation_window.h"

#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_dialog.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/buildings/inn.h"
#include "game/buildings/town_hall.h"
#include "ingame/interface_wnd.h"
#include "menus/ingame_dialogs.h"
#include "menus/menu_frame.h"
#include "session/adventure_game.h"
#include "session/basic_game.h"

#include <algorithm>

namespace transportation_window_detail {

CZRUITransportationWnd* g_TravelWindow = nullptr;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and
// throw the rectangle to the other side of the desktop.
int16_t TravelClamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Returns null after logging when the picture does not load, so each user of the result has to
// test for null.
std::unique_ptr<CBitmap> LoadTravelPicture(const char* path) {
    const char* err = nullptr;
    std::unique_ptr<CBitmap> bitmap(ReadBitmapPath(path, &err, false));
    if (!bitmap) LogMessage("Transportation window: %s cannot be loaded (%s)", path, err ? err : "?");
    return bitmap;
}

// -1 stands for "no key colour" when the picture is missing or has no pixels; TravelBlit turns a
// negative key into kNoPixel.
int32_t TravelKeyPixel(CBitmap* bitmap) {
    return bitmap && bitmap->Width() > 0 && bitmap->Height() > 0 ? static_cast<int32_t>(bitmap->GetPixel(0, 0)) : -1;
}

void TravelBlit(CDC* dc, CBitmap* bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t key) {
    if (!dc || !bitmap) return;
    dc->Blit(bitmap, x, y, w, h, 0, 0, key < 0 ? kNoPixel : static_cast<uint32_t>(key), nullptr);
}

std::string TravelText(const char* key, const std::string& name) {
    CZRLanguageList* languages = GetLanguageList();
    CTextTable* table = languages ? languages->GetMainTable() : nullptr;
    CTextTable empty;
    // Zeroed, so the returned string is well defined even if nothing is written into it.
    char buffer[512] = {};
    (table ? table : &empty)->Translatef(buffer, sizeof buffer, key, {name});
    return buffer;
}

// The map picture and icons, drawn by the dialog, inside the map area control.
class CInnMapView : public CUIControl {
public:
    CInnMapView(CZRUITransportationWnd* owner, const TRect16& rect)
        : CUIControl(owner, rect, WS_VISIBLE, 0, 0, nullptr), m_Owner(owner) {}
    void Draw(CDC* dc, const TRect16&) override { m_Owner->DrawMap(dc); }

private:
    CZRUITransportationWnd* m_Owner;
};

}  // namespace transportation_window_detail

using namespace transportation_window_detail;

// A slot without a path is skipped, so positions and slots drift apart: with records in slots 0
// and 2 only, position 1 holds the entry whose index is 2.
std::vector<TZRInnEntry> CollectInns() {
    std::vector<TZRInnEntry> inns;
    const int32_t count = GetInnCount();
    for (int32_t i = 0; i < count; ++i) {
        const std::string path = GetInnPath(i);
        if (path.empty()) continue;
        TZRInnEntry e;
        e.index = i;
        e.pos = GetInnPos(path);
        e.state = ReadInnState(path);
        e.name = GetInnName(path);
        e.displayName = GetInnDisplayName(path);
        e.mapFolder = GetInnMapFolder(path);
        e.mapDisplayName = GetInnMapDisplayName(path);
        inns.push_back(e);
    }
    return inns;
}

CZRUITransportationWnd::CZRUITransportationWnd(CWindow* desktop, int32_t innIndex)
    : CUITemplateDialog(desktop, TRect16{}, 0), m_InnIndex(innIndex) {
    g_TravelWindow = this;
}

CZRUITransportationWnd::~CZRUITransportationWnd() {
    if (g_TravelWindow == this) {
        // Cleared before the focus and dialog calls, so GetTransportationWindow already answers
        // null while they run.
        g_TravelWindow = nullptr;
        FocusMapView();
        PopInGameDialog();
    }
}

void CZRUITransportationWnd::Start() {
    if (GetCurrentGame()) PushInGameDialog();
    // A layout that fails to load is only logged; the later lookups of the status and map controls
    // therefore test for null.
    if (ErrName e = LoadFromFile(kTransportationLayout, nullptr, nullptr, kZRUITypeTable))
        LogMessage("Can't load required file: %s (%s)", kTransportationLayout, e);
    Open();
    CentreOnDesktop(this);
    ModifyStyle(WS_VISIBLE, 0, 1);
    m_Map = LoadTravelPicture(kGlobalMapPicture);
    m_Enabled = LoadTravelPicture(kInnEnabledIcon);
    m_Disabled = LoadTravelPicture(kInnDisabledIcon);
    m_This = LoadTravelPicture(kInnThisIcon);
    m_Selected = LoadTravelPicture(kInnSelectedIcon);
    m_MapKey = TravelKeyPixel(m_Map.get());
    m_IconKey = TravelKeyPixel(m_Enabled.get());
    m_Inns = CollectInns();
    // Turns the record slot into a position in m_Inns: with records in slots 0, 2 and 5, slot 5
    // gives m_Current 2. It stays -1 when the slot has no record.
    for (size_t i = 0; i < m_Inns.size(); ++i)
        if (m_Inns[i].index == m_InnIndex) m_Current = static_cast<int32_t>(i);
    SetStatus(kInnPromptText);
    if (CWindow* area = FindChild(kTransportationMapArea)) {
        SetControlShown(area, true);
        TRect16 r{};
        area->GetRect(&r);
        // The one pixel inset keeps the control's border visible and has to match MapOrigin, or
        // the map would be drawn beside its view.
        const TRect16 inside{TravelClamp16(r.left + 1), TravelClamp16(r.top + 1), TravelClamp16(r.right - 1), TravelClamp16(r.bottom - 1)};
        m_View = new CInnMapView(this, inside);
    }
    if (Desktop()) Desktop()->SetFocus(this);
}

// Reads the control's rectangle on each call, so the result follows the dialog when it moves.
// Without the map area it falls back to the dialog's own rectangle.
TPoint16 CZRUITransportationWnd::MapOrigin() const {
    TRect16 r = Rect();
    if (CWindow* area = const_cast<CZRUITransportationWnd*>(this)->FindChild(kTransportationMapArea)) area->GetRect(&r);
    return TPoint16{TravelClamp16(r.left + 1), TravelClamp16(r.top + 1)};
}

TRect16 CZRUITransportationWnd::IconRect(const TZRInnEntry& inn) const {
    const TPoint16 o = MapOrigin();
    const int32_t w = m_Enabled ? m_Enabled->Width() : 0, h = m_Enabled ? m_Enabled->Height() : 0;
    const int32_t left = o.x + inn.pos.x - w / 2, top = o.y + inn.pos.y - h / 2;
    // Right and bottom are inclusive, hence the -1: with the origin at 50, an inn at 100 and an
    // icon 21 wide, left is 50 + 100 - 10 = 140 and right is 160.
    return TRect16{TravelClamp16(left), TravelClamp16(top), TravelClamp16(left + w - 1), TravelClamp16(top + h - 1)};
}

// Paints from back to front: map, other inns, current inn, then the selection icon, so the last
// two stay visible where icons overlap.
void CZRUITransportationWnd::DrawMap(CDC* dc) {
    const TPoint16 o = MapOrigin();
    if (m_Map)
        TravelBlit(dc, m_Map.get(), o.x, o.y, std::min<int32_t>(m_Map->Width(), kGlobalMapMaxWidth),
             std::min<int32_t>(m_Map->Height(), kGlobalMapMaxHeight), m_MapKey);
    // Centres each picture by its own size, whereas hits and repaints use the open icon's size;
    // icons of different sizes would not match their hit area.
    auto icon = [&](CBitmap* b, const TZRInnEntry& inn) {
        if (!b) return;
        TravelBlit(dc, b, o.x + inn.pos.x - b->Width() / 2, o.y + inn.pos.y - b->Height() / 2, b->Width(), b->Height(), m_IconKey);
    };
    for (size_t i = 0; i < m_Inns.size(); ++i) {
        if (static_cast<int32_t>(i) == m_Current || m_Inns[i].state == kInnHidden) continue;
        icon(m_Inns[i].state == kInnOpen ? m_Enabled.get() : m_Disabled.get(), m_Inns[i]);
    }
    // The current inn is drawn whatever its state, even when that state is kInnHidden.
    if (m_Current >= 0) icon(m_This.get(), m_Inns[static_cast<size_t>(m_Current)]);
    if (m_Hot >= 0 && m_Hot != m_Current) icon(m_Selected.get(), m_Inns[static_cast<size_t>(m_Hot)]);
}

void CZRUITransportationWnd::SetStatus(const std::string& text) {
    m_Status = text;
    if (auto* status = GetControlAs<CUITextW>(kTransportationStatus)) status->SetText(text.c_str(), 1);
}

// Rebuilds the hot inn from nothing on each move: the old icon's area is invalidated first, while
// m_Hot still names it, then the list is searched again.
void CZRUITransportationWnd::Hover(TPoint16 point) {
    if (m_Hot >= 0) {
        const TRect16 r = IconRect(m_Inns[static_cast<size_t>(m_Hot)]);
        Invalidate(&r, 0);
    }
    m_Hot = -1;
    const TPoint16 o = MapOrigin();
    std::string status = kInnPromptText;
    const int32_t w = m_Enabled ? m_Enabled->Width() : 0, h = m_Enabled ? m_Enabled->Height() : 0;
    for (size_t i = 0; i < m_Inns.size() && w > 0; ++i) {
        const TZRInnEntry& inn = m_Inns[i];
        if (inn.state == kInnHidden) continue;
        const int32_t x = point.x - o.x, y = point.y - o.y;
        const int32_t left = inn.pos.x - w / 2, top = inn.pos.y - h / 2;
        // The hit area is half open and covers the same pixels as IconRect: an icon 20 wide at x
        // 100 is hit from 90 to 109.
        if (x < left || x >= left + w || y < top || y >= top + h) continue;
        if (inn.state == kInnClosed) {
            status = TravelText(kInnClosedText, inn.displayName);
            // A closed inn only sets the text. The search goes on, so an open inn overlapping it
            // can still become hot and replace that text.
            continue;
        }
        status = TravelText(static_cast<int32_t>(i) == m_Current ? kInnCancelText : kInnVisitText, inn.displayName);
        m_Hot = static_cast<int32_t>(i);
        const TRect16 r = IconRect(inn);
        Invalidate(&r, 0);
        break;
    }
    SetStatus(status);
}

// Deletes the window, so a caller must return without touching a member. m_Closing stops a second
// call that arrives while the style change is running.
void CZRUITransportationWnd::Close() {
    if (m_Closing) return;
    m_Closing = true;
    ModifyStyle(0, WS_VISIBLE, 1);
    delete this;
}

void CZRUITransportationWnd::Click() {
    if (m_Hot < 0) return;
    if (m_Hot == m_Current) {
        Close();
        return;
    }
    // A copy, because a deleted window takes m_Inns with it and the names must outlive the calls
    // below.
    const TZRInnEntry inn = m_Inns[static_cast<size_t>(m_Hot)];
    const std::string here = m_Current >= 0 ? m_Inns[static_cast<size_t>(m_Current)].mapFolder : std::string();
    auto* adventure = dynamic_cast<CZRGameAdv*>(GetCurrentGame());
    if (inn.mapFolder == here) {
        if (adventure) adventure->MovePartyToEntry(inn.name.c_str());
        Close();
        return;
    }
    // The game loop closes the window when it changes maps.
    if (adventure) adventure->RequestMapChange(inn.mapFolder.c_str(), inn.name.c_str());
}

void CZRUITransportationWnd::OnMouse(uint32_t code, TPoint16 point) {
    // The low bits hold the event itself and the EV_PARENT_OFFSET bit marks one passed up by a
    // child, so the mask needs that constant to be a power of two.
    const uint32_t base = code & (EV_PARENT_OFFSET - 1);
    const bool fromChild = (code & EV_PARENT_OFFSET) != 0;
    if (base == EV_MOUSEMOVE) {
        TRect16 area{};
        if (CWindow* a = FindChild(kTransportationMapArea)) a->GetRect(&area);
        // The strict comparisons leave out the border: for an area from 10 to 201, x counts from
        // 11 to 200. Outside it the last hot inn stays hot.
        if (point.x > area.left && point.x < area.right && point.y > area.top && point.y < area.bottom) Hover(point);
    } else if (base == EV_LBUTTONUP && fromChild) {
        Click();
        return;
    } else if (base == EV_RBUTTONUP && fromChild) {
        Close();
        return;
    }
    CUITemplateDialog::OnMouse(code, point);
}

void CZRUITransportationWnd::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if ((code & (EV_PARENT_OFFSET - 1)) == EV_KEYUP && keyHigh == kKeyEscape) {
        Close();
        return;
    }
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}

CZRUITransportationWnd* OpenTransportationWindow(CZRBuilding* inn) {
    // An open window is returned as it is, even if another inn asks for it.
    if (g_TravelWindow) return g_TravelWindow;
    auto* hall = ZrCast<CZRTownHall>(inn);
    CWindow* desktop = InGameDesktop();
    if (!hall || !desktop) return nullptr;
    auto* window = new CZRUITransportationWnd(desktop, hall->data);
    window->Start();
    return window;
}

CZRUITransportationWnd* GetTransportationWindow() { return g_TravelWindow; }

// Does nothing when no window is open; otherwise the destructor clears the pointer.
void CloseTransportationWindow() { delete g_TravelWindow; }
