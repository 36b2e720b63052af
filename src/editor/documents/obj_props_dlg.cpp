/*
 * Builds and runs the property windows for selected map objects: one dialog class serves the
 * building, wagon, unit and several-objects layouts. ShowObjPropsDlg drops dead handles, raises a
 * dialog that already shows the same objects, or makes a frame and loads the layout section that
 * suits them. The dialog keeps handles and looks the objects up again on each use, and its fill
 * methods skip pages that the loaded layout lacks. Control events reach OnEvent, which passes them
 * to OnClick, OnChoice or OnText; these change the objects at once and mark the document modified.
 * Inventory picks are the exception: they wait until Retire, which also trims the names before the
 * base class closes the page.
 */
#include "editor/documents/obj_props_dlg.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/documents/explorer_notify.h"
#include "editor/documents/named_units_page.h"
#include "editor/documents/page_controls.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/select_tool.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "game/buildings/building.h"
#include "game/buildings/inn.h"
#include "game/buildings/settlement.h"
#include "game/buildings/town_hall.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_obj.h"
#include "game/queries/group_query.h"
#include "game/queries/name_registry.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/units/wagon.h"
#include "game/units/warehouse.h"
#include "object/handle_table.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "game/objects/item_type.h"
#include "scenario/ui/item_combo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

const char kObjPropsLayout[] = "EditorIni/AdvObjProps.ini";
const char kObjPropsFrameSection[] = "AdvObjPropsParent";
const char kObjPropsBuildingSection[] = "AdvBuildingProps";
const char kObjPropsWagonSection[] = "AdvWagonProps";
const char kObjPropsUnitSection[] = "AdvUnitProps";
const char kObjPropsMultipleSection[] = "AdvMultipleUnitsProps";
const char kObjPropsParams[] = "AdvObjProps Params";

namespace obj_props_detail {

// What a text box is read up to; the group box's name.
constexpr size_t kTextLimit = 511;
// Characters without the terminator; ChangeGroup allocates one more, 257 in all.
constexpr size_t kGroupNameLimit = 256;
constexpr int16_t kCascadeStep = 20;
constexpr int16_t kCascadeLimit = 150;
constexpr int32_t kFrameX = 10;
constexpr int32_t kFrameY = 80;

// Holds plain pointers. ShowObjPropsDlg adds each frame it creates and the frame's destructor
// takes it out, so an entry must not be deleted in any way that bypasses the destructor.
std::vector<CObjPropsParentDlg*> g_Frames;
int16_t g_Cascade = 0;

// Falls back to the key itself when there is no language list or main table. The result may then
// point into the caller's key, so it must be copied if it has to outlive that key.
const char* Tr(const char* key, const char* context = nullptr) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, context) : key;
}

std::string Trf(const char* key, std::initializer_list<TTextParam> params) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    char buffer[512];
    if (table) return table->Translatef(buffer, sizeof buffer, key, params);
    // Without a table the numbered parameters are put in directly.
    std::string out = key;
    // The number in a mark is the parameter's position, counted across texts and numbers together.
    // "%s1 at (%d2, %d3)" with Inn, 120 and 340 becomes "Inn at (120, 340)"; a mark that the key
    // doesn't contain is passed over.
    size_t n = 1;
    for (const TTextParam& p : params) {
        const std::string mark = std::string("%") + (p.isText ? "s" : "d") + std::to_string(n++);
        const size_t at = out.find(mark);
        if (at != std::string::npos) out.replace(at, mark.size(), p.isText ? std::string(p.text) : std::to_string(p.number));
    }
    return out;
}

// Filling controls sends no change notifications.
class CHeldNotifications {
public:
    // The former state is remembered rather than assumed, so a holder inside another holder's
    // scope doesn't switch notifications back on too early when it ends.
    CHeldNotifications() : m_Old(NotifySwitch()) { SetNotifySwitch(true); }
    ~CHeldNotifications() { SetNotifySwitch(m_Old); }
    CHeldNotifications(const CHeldNotifications&) = delete;
    CHeldNotifications& operator=(const CHeldNotifications&) = delete;

private:
    bool m_Old;
};

// Gives null for kNoHandle and for a handle whose object is not a script object. Callers test the
// result on each use.
CZRScriptObj* ScriptObjOf(uint32_t handle) {
    if (handle == kNoHandle) return nullptr;
    return ZrCast<CZRScriptObj>(static_cast<CHandleObject*>(GetHandleObject(handle)));
}

// Goes by the object's flag, not its class, and accepts null. Callers that need the class
// interface follow it with ZrCast and test that result as well.
bool IsUnit(const CZRScriptObj* o) { return o && (o->dwFlags & kMapObjUnit); }
bool IsBuilding(const CZRScriptObj* o) { return o && (o->dwFlags & kMapObjBuilding); }

bool ClassIsHeirOf(const CZRScriptObj* o, const char* name) {
    const CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
    return cls && cls->IsHeirOf(name);
}

std::string ClassDisplayName(const CZRScriptObj* o) {
    const CZRScriptClass* cls = o ? o->GetScriptClass() : nullptr;
    if (!cls) return {};
    return cls->m_display_name.empty() ? cls->GetName() : cls->m_display_name;
}

// A decimal number as the text starts, held to 32 bits; 0 for none.
int32_t ParseValue(const std::string& text) {
    // Parsing in 64 bits lets the clamp see values beyond 32 bits: "12abc" gives 12, "abc" gives 0
    // and "9999999999" gives 2147483647.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

CUISList* ListOf(CUIDialog* page, uint32_t id) {
    if (auto* list = page->GetControlAs<CUISList>(id)) return list;
    auto* combo = page->GetControlAs<CUIComboBox>(id);
    return combo ? combo->List() : nullptr;
}

// Empties the list; its entries own their texts.
void ClearList(CUISList* list) {
    if (!list) return;
    // The free function has to be in place before the removal, because AddLine fills these lists
    // with duplicated strings that nothing else releases.
    list->SetFreeItem(FreeItemText);
    list->RemoveItems(0, list->ItemCount(), 0);
}

void AddLine(CUISList* list, const std::string& text) {
    if (!list) return;
    // The list gets its own copy of the text, so callers may pass temporaries.
    list->AddItem(StrDuplicate(text.c_str()), nullptr, list->ItemCount(), 0, list->ItemCount(), 0);
}

// Gives -1 for a missing control or no valid selection. A combo's selection is passed on without a
// check against its count, so callers that index a row vector compare the row with its size first.
int32_t ChosenRow(CUIDialog* page, uint32_t id) {
    if (auto* combo = page->GetControlAs<CUIComboBox>(id)) return combo->GetSelection();
    auto* list = page->GetControlAs<CUISList>(id);
    if (!list) return -1;
    const int32_t row = list->SelectedItem();
    return row >= 0 && static_cast<uint32_t>(row) < list->ItemCount() ? row : -1;
}

void SetComboChoice(CUIDialog* page, uint32_t id, int32_t index) {
    if (auto* combo = page->GetControlAs<CUIComboBox>(id)) {
        const CUISList* list = combo->List();
        // An index outside the list clears the choice instead of being passed on, which also
        // covers -1 for "no common value".
        const bool inside = list && index >= 0 && static_cast<uint32_t>(index) < list->ItemCount();
        combo->SetSelection(inside ? index : -1, 0);
    }
}

void SetBox(CUIDialog* page, uint32_t id, int32_t state) {
    if (auto* b = page->GetControlAs<CUIButton>(id)) b->SetToggleState(state, 1);
}

// Shows or hides a control of the dialog; a control shown while its page is not on screen is
// marked to come with its page.
void ShowControl(CUITemplateDialog* dialog, CWindow* w, bool shown) {
    if (!w) return;
    if (!shown) {
        // The page mark goes together with the visible style; if it stayed, the control would come
        // back when its page is next shown.
        w->ModifyStyle(0, WS_VISIBLE | kPageHiddenMark, 1);
        return;
    }
    // The top byte of a control's id is its page number, and 0 stands for a control that belongs
    // to no single page. Id 0x03000010 is therefore shown at once only while page 3 is up.
    const uint32_t page = w->GetId() >> 24;
    if (page == 0 || page == dialog->Page()) w->ModifyStyle(WS_VISIBLE, kPageHiddenMark, 1);
    else w->ModifyStyle(kPageHiddenMark, WS_VISIBLE, 1);
}

// A value merged over several objects: the first one, then mixed when another differs.
struct TMerged {
    bool any = false;
    bool mixed = false;
    int32_t value = 0;
    // Once mixed, the result stays mixed: 1, 0, 1 leaves value 1 but mixed set, so readers must
    // check mixed before they use value.
    void Take(int32_t v) {
        if (!any) {
            any = true;
            value = v;
        } else if (v != value) {
            mixed = true;
        }
    }
    // No value at all is shown like differing ones: 1 and 1 give 1, while 1 and 0, or no object,
    // give kBoxMixed.
    int32_t Box() const { return !any || mixed ? kBoxMixed : value; }
};

int32_t HealthPercent(const CZRScriptObj* o) {
    if (o->maxhealth <= 0) return 0;
    // Multiplied in 64 bits so that large health values don't overflow, then cut down to a whole
    // percent: 50 of 120 gives 41. A maximum of zero or less was answered with 0 above, which
    // avoids the division.
    return static_cast<int32_t>(int64_t{o->health} * 100 / o->maxhealth);
}

// The percentage is taken of this object's own maximum: 50 percent of 80 is 40. The percentage
// itself is not limited here; the clamp just keeps the result within 32 bits.
int32_t HealthFromPercent(const CZRScriptObj* o, int32_t percent) {
    const int64_t h = int64_t{o->maxhealth} * percent / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
}

// Has a side effect: the editor is switched to its default tool first. The result is null when the
// current tool is then not of the expected class, so callers must test it.
CZRDefaultToolWnd* SelectionTool() {
    SelectDefaultTool();
    return ZrCast<CZRDefaultToolWnd>(GetCurrentTool());
}

// Whether the view shows the view point (false without a view).
bool ViewShows(int32_t vx, int32_t vy) {
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (!GetEditorHooks().ViewRect(&l, &t, &r, &b)) return false;
    return vx >= l && vx <= r && vy >= t && vy <= b;
}

// Turns a map position into a view point: y is scaled by 181/256, about 0.707, and the height is
// subtracted. A y of 256 and a height of 10 give 181 - 10 = 171. On failure the outputs are left
// untouched.
bool ViewPointOf(CZRMapObj* o, int32_t* vx, int32_t* vy) {
    int32_t x = 0, y = 0, h = 0;
    if (!GetEditorHooks().ObjectPosition(o, &x, &y, &h)) return false;
    *vx = x;
    *vy = ((y * 181) >> 8) - h;
    return true;
}

// Centres the view on the view point, the left edge on a multiple of 4.
void CentreViewAt(int32_t vx, int32_t vy) {
    IZREditorHooks& hooks = GetEditorHooks();
    int32_t l = 0, t = 0, r = 0, b = 0;
    if (!hooks.ViewRect(&l, &t, &r, &b)) return;
    // The whole rectangle is moved by the distance from its middle to the wanted point, so its
    // size stays the same.
    const int32_t dx = vx - (l + r) / 2, dy = vy - (t + b) / 2;
    l += dx, r += dx, t += dy, b += dy;
    // The remainder of the left edge by 4 is taken off both side edges, which keeps the width: a
    // left edge of 103 has shift 3 and becomes 100. The division truncates, so a negative edge
    // moves towards zero, -5 to -4.
    const int32_t shift = l - (l / 4) * 4;
    hooks.ScrollViewTo(l - shift, t, r - shift, b);
}

void BringToFront(CWindow* w) {
    if (w && w->Parent()) w->Parent()->BringChildToTop(w, 1);
}

}  // namespace obj_props_detail

using namespace obj_props_detail;
using namespace page_controls;

// ---- helpers ----

bool SameHandleSet(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    // Compares without regard to order but counts duplicates. Each handle of a uses up one equal
    // handle in the copy of b, so {3, 3, 5} and {3, 5, 5} differ although both hold the same
    // values.
    if (a.size() != b.size()) return false;
    std::vector<uint16_t> rest(b);
    for (uint16_t h : a) {
        auto it = std::find(rest.begin(), rest.end(), h);
        if (it == rest.end()) return false;
        rest.erase(it);
    }
    return true;
}

bool SameHandleSet(const std::vector<uint16_t>& a, const std::deque<uint16_t>& b) {
    return SameHandleSet(a, std::vector<uint16_t>(b.begin(), b.end()));
}

// Returns true only when the text was changed, which CommitTextEdits uses to decide whether to
// write it back. Character codes 1 to 32 count as blank. " Rome " becomes "Rome", and a text of
// nothing but blanks becomes empty and still returns true.
bool TrimBlanks(std::string* text) {
    if (!text || text->empty()) return false;
    auto blank = [](char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; };
    if (!blank(text->front()) && !blank(text->back())) return false;
    size_t first = 0, last = text->size();
    while (first < last && blank((*text)[first])) ++first;
    while (last > first && blank((*text)[last - 1])) --last;
    *text = text->substr(first, last - first);
    return true;
}

// Chooses by the objects that still exist, so two handles of which one is dead get a single-object
// layout. Null means there is nothing to show: no live object, or a lone one that is neither
// building, wagon nor unit.
const char* ObjPropsSectionFor(const std::vector<uint16_t>& handles) {
    std::vector<CZRScriptObj*> objects;
    for (uint16_t h : handles)
        if (CZRScriptObj* o = ScriptObjOf(h)) objects.push_back(o);
    if (objects.empty()) return nullptr;
    if (objects.size() > 1) return kObjPropsMultipleSection;
    CZRScriptObj* o = objects.front();
    if (IsBuilding(o)) return kObjPropsBuildingSection;
    // Tested before the unit flag, so a wagon that also carries that flag gets the wagon layout
    // and not the general unit one.
    if (ZrCast<CZRWagon>(o)) return kObjPropsWagonSection;
    if (IsUnit(o)) return kObjPropsUnitSection;
    return nullptr;
}

// ---- the frame ----

CObjPropsParentDlg::CObjPropsParentDlg(CWindow* parent) : CUIAdvPropertyDlg(parent, nullptr, kRootAdventure) {}

CObjPropsParentDlg::~CObjPropsParentDlg() {
    // DeleteAllObjPropsWindows relies on this removal: its loop ends when the frames have taken
    // themselves out of the list.
    g_Frames.erase(std::remove(g_Frames.begin(), g_Frames.end(), this), g_Frames.end());
}

// Null while the frame holds no page or holds one of another class.
CObjPropsDlg* CObjPropsParentDlg::Dialog() const { return ZrCast<CObjPropsDlg>(m_Page); }

const std::vector<CObjPropsParentDlg*>& ObjPropsFrames() { return g_Frames; }

void ShowAllObjPropsWindows() {
    for (CObjPropsParentDlg* f : g_Frames) f->ModifyStyle(WS_VISIBLE, 0, 1);
}

void HideAllObjPropsWindows() {
    for (CObjPropsParentDlg* f : g_Frames) f->ModifyStyle(0, WS_VISIBLE, 1);
}

// Takes the front entry anew each time instead of iterating, since each deletion shrinks the
// vector and would invalidate an iterator.
void DeleteAllObjPropsWindows() {
    // A frame's dialog may close other frames while it writes its last edits.
    while (!g_Frames.empty()) delete g_Frames.front();
    FlushDeferredDeletes();
}

void ResetObjPropsCascade() { g_Cascade = 0; }
int32_t ObjPropsCascadeOffset() { return g_Cascade; }

// Returns an error name on failure and null otherwise. Null doesn't prove that a new dialog
// exists: it is also the answer for no live objects, for an object without a layout and for a
// dialog that was merely brought to the front.
ErrName ShowObjPropsDlg(const std::vector<uint16_t>& handles, CObjPropsParentDlg* frame, int32_t page) {
    std::vector<uint16_t> list;
    for (uint16_t h : handles)
        if (ScriptObjOf(h)) list.push_back(h);
    if (list.empty()) return nullptr;

    // One set of objects gets one dialog. When a match is found, its holder is raised and the
    // requested page and frame are not used.
    for (CUIAdvPropertyPage* open : std::vector<CUIAdvPropertyPage*>(OpenPropertyPages())) {
        auto* dialog = ZrCast<CObjPropsDlg>(open);
        if (!dialog || !SameHandleSet(list, dialog->Handles())) continue;
        BringToFront(dialog->Holder());
        return nullptr;
    }

    const char* section = ObjPropsSectionFor(list);
    if (!section) return nullptr;

    if (!frame) {
        CWindow* desktop = GetEditorUI().desktop;
        if (!desktop) return ERR_BADPARAMS;
        frame = new CObjPropsParentDlg(desktop);
        // Registered before the layout is loaded, so the frame is already known to the show, hide
        // and delete functions while it loads. A layout that fails to load is logged and the
        // dialog is still built inside the frame.
        g_Frames.push_back(frame);
        if (ErrName err = frame->LoadFromFile(kObjPropsLayout, kObjPropsFrameSection, kObjPropsParams, EditorTemplateTypes()))
            LogMessage("Could not load %s: %s", kObjPropsLayout, err);
        frame->Open();
    }
    const TRect16 r = frame->Rect();
    // The offset is added to the rectangle the frame already has. From a reset cascade the first
    // window moves by (10, 80) and the next by (30, 100). A frame passed in by the caller is moved
    // as well.
    frame->SetRect(OffsetRect16(r, g_Cascade + kFrameX, g_Cascade + kFrameY), 1, 1);
    g_Cascade = static_cast<int16_t>(g_Cascade + kCascadeStep);
    // The offsets run 0, 20, 40 up to 140; the next would be 160, beyond 150, so the cascade
    // starts again at 0.
    if (g_Cascade > kCascadeLimit) g_Cascade = 0;

    auto* dialog = new CObjPropsDlg(frame, nullptr, list);
    if (ErrName err = dialog->LoadFromFile(kObjPropsLayout, section, kObjPropsParams, EditorTemplateTypes())) {
        // Retiring before the deletion runs the closing work on the complete object. The
        // destructor calls Retire again, and m_Closed keeps the edits from being written twice.
        dialog->Retire();
        delete dialog;
        return err;
    }
    if (ErrName err = dialog->OpenPanel()) {
        dialog->Retire();
        delete dialog;
        return err;
    }
    // The dialog is taken to open on page 1, so just the other pages need a switch, and only after
    // OpenPanel has succeeded.
    if (page != 1) dialog->ShowPage(static_cast<uint32_t>(page));
    EditorRefreshWindows(kWndExplorers, false);
    return nullptr;
}

// ---- the dialog ----

const char CObjPropsDlg::s_ClassName[] = "CObjPropsDlg";
void* CObjPropsDlg::IsKindOf(const char* className) {
    // Compares addresses, not characters: a caller must pass s_ClassName itself, and another
    // string with the same text won't match here.
    if (className == s_ClassName) return this;
    return CUIAdvObjectPage::IsKindOf(className);
}

CObjPropsDlg::CObjPropsDlg(CUIDialog* holder, CUIAdvBrowseable* item, const std::vector<uint16_t>& handles)
    : CUIAdvObjectPage(holder, item, handles, 0) {}

// Runs the closing work while this class's members still exist; by the time the base destructor
// runs, the row vectors and the inventory choices are gone.
CObjPropsDlg::~CObjPropsDlg() { CObjPropsDlg::Retire(); }

// A page exists if the loaded layout has its tab button; page n uses the id kIdOpTab + n - 1. This
// test is what lets the same fill methods run on each of the four layouts. The cast is needed
// because GetControlAs is not const.
bool CObjPropsDlg::HasPage(int32_t page) const {
    if (page < 1 || page > kObjPropsPages) return false;
    return const_cast<CObjPropsDlg*>(this)->GetControlAs<CUIButton>(kIdOpTab + static_cast<uint32_t>(page) - 1) != nullptr;
}

// Leaves out handles without a live script object, so the result can be shorter than m_Handles and
// its indices must not be used on that vector.
std::vector<CZRScriptObj*> CObjPropsDlg::Objects() const {
    std::vector<CZRScriptObj*> out;
    for (uint16_t h : m_Handles)
        if (CZRScriptObj* o = ScriptObjOf(h)) out.push_back(o);
    return out;
}

// Looks at the first handle alone. If its object is gone the result is null, even when later
// handles are still good.
CZRScriptObj* CObjPropsDlg::FirstObject() const { return m_Handles.empty() ? nullptr : ScriptObjOf(m_Handles.front()); }

CZRUnit* CObjPropsDlg::FirstUnit() const {
    CZRScriptObj* o = FirstObject();
    return IsUnit(o) ? ZrCast<CZRUnit>(o) : nullptr;
}

CZRWagon* CObjPropsDlg::FirstWagon() const { return ZrCast<CZRWagon>(FirstObject()); }

CZRBuilding* CObjPropsDlg::FirstBuilding() const {
    CZRScriptObj* o = FirstObject();
    return IsBuilding(o) ? ZrCast<CZRBuilding>(o) : nullptr;
}

CZRSettlement* CObjPropsDlg::FirstSettlement() const {
    CZRBuilding* b = FirstBuilding();
    // The settlement is reached through the building, so the settlement fields stay unfilled and
    // unedited for anything that isn't a building.
    return b ? FindSettlement(b->GetSettlementHandle()) : nullptr;
}

// ---- filling ----

void CObjPropsDlg::FillPages(const std::vector<int32_t>& pages) {
    {
        // Held for the fills alone: the inner scope ends before the base class reads the document,
        // which then runs with the switch as the caller left it.
        CHeldNotifications held;
        for (int32_t p : pages) FillPage(p);
    }
    CUIAdvPropertyPage::ReadDocument();
}

void CObjPropsDlg::ReadDocument() { FillPages({1, 2, 3, 4, 5, 6, 7}); }

void CObjPropsDlg::FillPage(int32_t page) {
    switch (page) {
    case 1: FillGeneral(); break;
    case 2: FillGroups(); break;
    case 3: FillSettlement(); break;
    case 4: FillUnit(); break;
    case 5: FillClass(); break;
    case 6: FillInventory(); break;
    case 7: FillItems(); break;
    default: break;
    }
}

// Walks every live object. The fields for a single object are rewritten on each pass and end up
// with the last one's values, while the player is merged over the whole selection.
void CObjPropsDlg::FillGeneral() {
    if (!HasPage(1)) return;
    CUISList* list = GetControlAs<CUISList>(kIdOpObjects);
    ClearList(list);
    m_ObjectRows.clear();
    TMerged player;
    for (uint16_t h : m_Handles) {
        CZRScriptObj* o = ScriptObjOf(h);
        if (!o) continue;
        const std::string line = Trf("%s1 at (%d2, %d3)", {ClassDisplayName(o), o->x, o->y});
        if (list) {
            AddLine(list, line);
            // m_ObjectRows mirrors the list row by row, and OnClick and OnChoice use a row number
            // to find the handle. A line and its handle must therefore be added together and in
            // the same order.
            m_ObjectRows.push_back(h);
        } else {
            WriteText(this, kIdOpObjects, line);
        }
        player.Take(o->GetPlayer());
        WriteText(this, kIdOpName, o->GetName());
        WriteText(this, kIdOpHealth, std::to_string(HealthPercent(o)));
        std::string display;
        if (auto* u = IsUnit(o) ? ZrCast<CZRUnit>(o) : nullptr) display = u->GetUserName();
        else if (auto* b = IsBuilding(o) ? ZrCast<CZRBuilding>(o) : nullptr) display = b->GetUserName();
        WriteText(this, kIdOpDisplayName, display);
        if (CWindow* inn = FindChild(kIdOpInn)) {
            ShowControl(this, inn, ClassIsHeirOf(o, "Inn"));
            // The inn button can be used only once the object has a name.
            UpdateInnButton(!o->GetName().empty());
        }
    }
    if (list) list->SetItemCount(list->ItemCount(), 1);
    // The row number is the player number. With differing players, or none, the choice is cleared
    // rather than showing the first object's player.
    SetComboChoice(this, kIdOpPlayer, player.any && !player.mixed ? player.value : -1);
}

// Fills two controls in one walk over the registry: the combo offers every group, while the list
// shows just those with at least one of the objects. m_GroupChoices and m_GroupRows keep the
// matching pointers in the same order.
void CObjPropsDlg::FillGroups() {
    if (!HasPage(2)) return;
    CUISList* rows = GetControlAs<CUISList>(kIdOpGroups);
    auto* combo = GetControlAs<CUIComboBox>(kIdOpGroupName);
    CUISList* choices = combo ? combo->List() : nullptr;
    ClearList(rows);
    ClearList(choices);
    m_GroupRows.clear();
    m_GroupChoices.clear();
    const std::vector<CZRScriptObj*> objects = Objects();
    const int32_t n = static_cast<int32_t>(objects.size());
    GetGroupRegistry().ForEachEntry([&](const std::string& name, CZRAQuery* query) {
        auto* group = ZrCast<CZRGroupQuery>(query);
        if (!group) return;
        AddLine(choices, name.empty() ? std::string(Tr("(Unnamed)")) : name);
        m_GroupChoices.push_back(group);
        int32_t m = 0;
        for (CZRScriptObj* o : objects)
            if (group->ContainsObj(o)) ++m;
        if (m == 0) return;
        const std::string shown = name.empty() ? std::string(Tr("(Unnamed)", n == 1 ? nullptr : "objprops")) : name;
        // A single object gets the bare name; several get the share that belongs to the group, so
        // three of five selected objects in Guards read "Guards (3 / 5)".
        AddLine(rows, n == 1 ? shown : Trf("%s1 (%d2 / %d3)", {shown, m, n}));
        m_GroupRows.push_back(group);
    });
    if (rows) rows->SetItemCount(rows->ItemCount(), 1);
    if (choices) choices->SetItemCount(choices->ItemCount(), 1);
    if (combo) combo->SetSelection(-1, 0);
}

void CObjPropsDlg::FillSettlement() {
    if (!HasPage(3)) return;
    CZRSettlement* s = FirstSettlement();
    if (!s) return;
    WriteText(this, kIdOpSettlementName, s->name);
    SetComboChoice(this, kIdOpSettlementPlayer, s->GetPlayer());
    const CZRWarehouse* store = s->GetWarehouse();
    // Resource 0 is the gold and 1 the food; the edits in OnText use the same indices. A
    // settlement without a warehouse shows 0 for both.
    WriteText(this, kIdOpGold, std::to_string(store ? store->GetResource(0) : 0));
    WriteText(this, kIdOpFood, std::to_string(store ? store->GetResource(1) : 0));
    // A maximum of 0 or kNoPopulationMark means the settlement has no population, and its controls
    // are hidden. The loop below runs over a span of ids, so the ids from kIdOpPopulationFirst to
    // kIdOpMaxPopulation must stay consecutive.
    const bool population = s->maxpop != 0 && s->maxpop != kNoPopulationMark;
    for (uint32_t id = kIdOpPopulationFirst; id <= kIdOpMaxPopulation; ++id) ShowControl(this, FindChild(id), population);
    if (!population) return;
    WriteText(this, kIdOpPopulation, std::to_string(s->population));
    WriteText(this, kIdOpMaxPopulation, std::to_string(s->maxpop));
}

void CObjPropsDlg::FillUnit() {
    if (!HasPage(4)) return;
    TMerged health, templ, invulnerable, party, flag40000, notFlag20000;
    // The level is not merged: the last unit's level is shown, and -1, no unit found, leaves the
    // box blank.
    int32_t level = -1;
    for (CZRScriptObj* o : Objects()) {
        health.Take(HealthPercent(o));
        // The object flags are shown over every object, as their boxes set them on every object.
        templ.Take((o->dwFlags & kMapObjTemplate) ? 1 : 0);
        invulnerable.Take((o->dwFlags & kMapObjInvulnerable) ? 1 : 0);
        party.Take((o->dwFlags & kMapObjPartyMember) ? 1 : 0);
        auto* u = IsUnit(o) ? ZrCast<CZRUnit>(o) : nullptr;
        if (!u) continue;
        level = LevelFromExperience(u->GetExperience());
        flag40000.Take(u->TestUnitFlags(0x40000) ? 1 : 0);
        // Taken the other way round: the box is ticked when the flag is clear. OnClick inverts it
        // again when it writes, so both places must change together.
        notFlag20000.Take(u->TestUnitFlags(0x20000) ? 0 : 1);
    }
    // -2 marks "none or differing" and leaves the box blank, which keeps a true health of 0
    // percent distinguishable from it.
    const int32_t percent = health.any && !health.mixed ? health.value : -2;
    WriteText(this, kIdOpUnitHealth, percent < 0 ? std::string() : std::to_string(percent));
    WriteText(this, kIdOpLevel, level < 0 ? std::string() : std::to_string(level));
    if (CZRWagon* wagon = FirstWagon()) {
        WriteText(this, kIdOpWagonAmount, std::to_string(wagon->GetAmount()));
        SetBox(this, kIdOpCargoGold, wagon->GetType() == 0 ? 1 : 0);
        SetBox(this, kIdOpCargoFood, wagon->GetType() == 0 ? 0 : 1);
    }
    SetBox(this, kIdOpTemplate, templ.Box());
    SetBox(this, kIdOpInvulnerable, invulnerable.Box());
    SetBox(this, kIdOpParty, party.Box());
    SetBox(this, kIdOpUnitFlag40000, flag40000.Box());
    SetBox(this, kIdOpUnitFlag20000, notFlag20000.Box());
}

void CObjPropsDlg::FillClass() {
    if (!HasPage(5)) return;
    CZRUnit* unit = FirstUnit();
    if (!unit) return;
    WriteText(this, kIdOpIcon, unit->GetIconName());
    auto* combo = GetControlAs<CUIComboBox>(kIdOpClass);
    CUISList* list = combo ? combo->List() : nullptr;
    if (!list) return;
    ClearList(list);
    int32_t chosen = -1;
    CZRScriptClass* own = unit->GetScriptClass();
    Entity* ownEntity = own ? own->GetEntity() : nullptr;
    if (CZRSCRegistry* reg = GetSCRegistry()) {
        // The class map is ordered by name; a class's own name is its primary entry.
        for (const auto& [key, cls] : reg->GetClassMap()) {
            // The name test skips entries whose key isn't the class's own name, so a class
            // registered under several keys is listed once. Classes without an entity and those
            // not derived from Unit are left out.
            if (!cls || key != cls->GetName() || !cls->HasEntity() || !cls->IsHeirOf("Unit")) continue;
            // Read before the line is added, so the item count is the very row the class will get.
            // The match goes by entity, not by class pointer.
            if (cls->GetEntity() && cls->GetEntity() == ownEntity) chosen = static_cast<int32_t>(list->ItemCount());
            AddLine(list, Tr(key.c_str()));
        }
    }
    list->SetItemCount(list->ItemCount(), 1);
    combo->SetSelection(chosen, 0);
}

void CObjPropsDlg::FillInventory() {
    if (!HasPage(6)) return;
    CZRUnit* unit = FirstUnit();
    if (!unit) return;
    for (int32_t i = 0; i < kInventoryBoxes; ++i) {
        auto* combo = GetControlAs<CUIComboBox>(kIdOpInventory + static_cast<uint32_t>(i));
        if (!combo) continue;
        FillItemCombo(combo, i < unit->GetItemCount() ? unit->GetItem(i) : nullptr);
        // Remembers the row shown at fill time. RebuildInventory compares against it, so boxes the
        // user didn't touch leave their items alone.
        m_InventoryShown[i] = combo->GetSelection();
    }
}

void CObjPropsDlg::FillItems() {
    if (!HasPage(7)) return;
    CUISList* list = GetControlAs<CUISList>(kIdOpItems);
    ClearList(list);
    m_ItemRows.clear();
    for (CZRScriptObj* o : Objects()) {
        if (!IsUnit(o)) continue;
        for (int32_t i = 0; i < o->GetItemCount(); ++i) {
            CZRItem* item = o->GetItem(i);
            if (!item) continue;
            AddLine(list, Trf("%s1  in %s2 at (%d3, %d4)", {item->GetTypeName(), ClassDisplayName(o), o->x, o->y}));
            // Stores a handle rather than a pointer, so opening a row later looks the item up
            // again. Empty slots get neither a line nor an entry, which keeps both in step.
            m_ItemRows.push_back(item->GetHandle());
        }
    }
    if (list) list->SetItemCount(list->ItemCount(), 1);
}

void CObjPropsDlg::OnSectionChanged(const std::string& section) {
    // A section may also be the name of a handle. If it belongs to one of this dialog's objects,
    // every page is refilled.
    const uint32_t handle = ParseHandleName(section);
    std::vector<int32_t> pages;
    if (HasHandle(handle) || section == "ObjProps" || section == "Selection") pages = {1, 2, 3, 4, 5, 6, 7};
    else if (section == "Groups") pages = {2};
    else if (section == "Settlements") pages = {3};
    else if (section == "ItemTypes") pages = {6, 7};
    else if (section == "Players") pages = {1, 3};
    // An unknown section leaves the list empty; no page is filled then, but the base class still
    // reads the document.
    FillPages(pages);
}

// ---- edits ----

void CObjPropsDlg::Finish() { SetModifiedForAll(); }

void CObjPropsDlg::UpdateInnButton(bool enabled) {
    const uint32_t disabled = WS_DISABLED;
    if (CWindow* inn = FindChild(kIdOpInn)) inn->ModifyStyle(enabled ? 0u : disabled, enabled ? disabled : 0u, 1);
}

// Empty unless the first object is a town hall whose class derives from Inn. With create set, a
// missing record is made on the spot, so callers that merely want to look must pass false.
std::string CObjPropsDlg::InnPathOfFirst(bool create) const {
    auto* hall = ZrCast<CZRTownHall>(FirstObject());
    if (!hall || !ClassIsHeirOf(hall, "Inn")) return {};
    std::string path = GetInnPathOfBuilding(hall);
    if (path.empty() && create) path = CreateInnRecord(hall);
    return path;
}

// A name can live in several places. An inn's record gets it too, an outpost's explorer entry is
// renamed as well, and a unit goes through RenameNamedUnit and returns without the plain SetName
// at the end.
void CObjPropsDlg::SetObjectName(const std::string& text) {
    CZRScriptObj* o = FirstObject();
    if (!o) return;
    SetModifiedForAll();
    if (FindChild(kIdOpInn)) {
        const std::string path = InnPathOfFirst(true);
        if (!path.empty()) {
            SetInnName(path, text);
            UpdateInnButton(!text.empty());
        }
    }
    if (ClassIsHeirOf(o, "Outpost")) {
        // The explorer entry needs some text, so an empty name is listed as "Unnamed", while the
        // object itself still receives the empty name below.
        RenameItemByHandle("CurMap/Outposts", o->GetHandle(), text.empty() ? Tr("Unnamed") : text.c_str());
    } else if (CZRUnit* unit = IsUnit(o) ? ZrCast<CZRUnit>(o) : nullptr) {
        RenameNamedUnit(unit, text.c_str());
        return;
    }
    o->SetName(text);
}

void CObjPropsDlg::SetDisplayName(const std::string& text) {
    CZRScriptObj* o = FirstObject();
    if (!o) return;
    SetModifiedForAll();
    o->SetUserName(text.c_str());
    if (FindChild(kIdOpInn)) {
        const std::string path = InnPathOfFirst(true);
        if (!path.empty()) {
            SetInnDisplayName(path, text);
            UpdateInnButton(!text.empty());
        }
    }
}

void CObjPropsDlg::SetSettlementStock(int32_t index, int32_t value) {
    CZRSettlement* s = FirstSettlement();
    CZRWarehouse* store = s ? s->GetWarehouse() : nullptr;
    if (!store) return;
    const int32_t most = store->GetMaxResource(index);
    // Held between 0 and the warehouse's capacity: with room for 500, 800 becomes 500 and -20
    // becomes 0. The inner max keeps the upper bound from falling below the lower one, for which
    // std::clamp is undefined.
    store->SetResource(index, std::clamp(value, 0, std::max(0, most)));
    SetModified("Settlements");
    SetModifiedForAll();
}

// OnText has already stored names as they were typed; this pass removes blanks at their ends. It
// runs when editing of a name ends and once more from Retire, and does nothing to a name that has
// no such blanks.
void CObjPropsDlg::CommitTextEdits() {
    std::string name = ReadText(this, kIdOpName, kTextLimit);
    if (FindChild(kIdOpName) && TrimBlanks(&name)) {
        {
            // Writing the trimmed text would otherwise report a change and send it through OnText;
            // the name is set once, directly, after this scope.
            CHeldNotifications held;
            WriteText(this, kIdOpName, name);
        }
        SetObjectName(name);
    }
    std::string settlement = ReadText(this, kIdOpSettlementName, kTextLimit);
    if (FindChild(kIdOpSettlementName) && TrimBlanks(&settlement)) {
        {
            CHeldNotifications held;
            WriteText(this, kIdOpSettlementName, settlement);
        }
        if (CZRSettlement* s = FirstSettlement()) {
            s->name = settlement;
            SetModified("Settlements");
        }
    }
    Flush();
}

void CObjPropsDlg::SetFlagOnAll(uint32_t flag, bool on) {
    for (CZRScriptObj* o : Objects()) {
        if (on) o->SetMapFlags(flag);
        else o->ClearObjFlags(flag);
    }
}

void CObjPropsDlg::SetUnitFlagOnAll(uint32_t flag, bool on) {
    for (CZRScriptObj* o : Objects())
        if (auto* u = ZrCast<CZRUnit>(o)) u->SetUnitFlags(flag, on);
}

void CObjPropsDlg::ChangeGroup(bool add) {
    auto* combo = GetControlAs<CUIComboBox>(kIdOpGroupName);
    std::string name;
    if (combo && combo->Edit()) {
        std::string buffer(kGroupNameLimit + 1, '\0');
        combo->Edit()->GetText(buffer.data(), static_cast<uint32_t>(buffer.size()));
        name = buffer.c_str();
    }
    // An empty name stops an addition but not a removal, which then looks for the group registered
    // under the empty name.
    if (add && name.empty()) return;
    CZRGroupQuery* group = GetGroupRegistry().FindGroup(name);
    if (!group) {
        // Only an addition creates a missing group; a removal from an unknown one ends here
        // without marking anything as modified.
        if (!add) return;
        group = CreateNamedGroup(name.c_str());
        if (!group) return;
    }
    for (CZRScriptObj* o : Objects()) {
        if (add) group->AddObj(o);
        else group->RemoveObj(o);
    }
    SetModified("Groups");
    // FillGroups is called directly here, without FillPages around it, so the notifications have
    // to be held on the spot.
    CHeldNotifications held;
    FillGroups();
}

void CObjPropsDlg::SelectObjects(const std::vector<CZRScriptObj*>& objects, bool centreOnBox) {
    if (objects.empty()) return;
    CZRDefaultToolWnd* tool = SelectionTool();
    if (tool) {
        for (CZRScriptObj* o : objects) tool->SelectObject(o);
        // Refreshed once after the loop, not per object.
        tool->RefreshSelection();
    }
    if (!centreOnBox) {
        if (tool) tool->CenterViewOnSelection();
        return;
    }
    // The middle of the box around the objects' view points.
    bool any = false;
    // Starts as an inside-out box, so the first point replaces all four edges. The any flag guards
    // the result, because without a single point the box would still hold these extremes.
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    for (CZRScriptObj* o : objects) {
        int32_t vx = 0, vy = 0;
        if (!ViewPointOf(o, &vx, &vy)) continue;
        any = true;
        l = std::min(l, vx), r = std::max(r, vx), t = std::min(t, vy), b = std::max(b, vy);
    }
    if (!any) return;
    // Added in 64 bits, as the sum of two large coordinates may not fit in 32. Points (100, 50)
    // and (300, 250) give the middle (200, 150), and the view stays put if that point is already
    // on screen.
    const int32_t cx = static_cast<int32_t>((int64_t{l} + r) / 2), cy = static_cast<int32_t>((int64_t{t} + b) / 2);
    if (!ViewShows(cx, cy)) CentreViewAt(cx, cy);
}

// Returns 0 for an id it handles, even if nothing could be done, and -1 for any other, which tells
// OnEvent to pass the click on to the base class.
intptr_t CObjPropsDlg::OnClick(uint32_t id, TEvent* event) {
    // Reads the state from the button itself and falls back to the event's second parameter if the
    // id is no button. The flag cases compare with 1, so a mixed box counts as not ticked.
    auto state = [&]() -> int32_t {
        auto* b = GetControlAs<CUIButton>(id);
        return b ? b->ToggleState() : static_cast<int32_t>(event->p2);
    };
    switch (id) {
    case kIdOpOpenChosen: {
        const int32_t row = ChosenRow(this, kIdOpObjects);
        // The row is checked against the vector because ChosenRow can return -1 and doesn't know
        // how many handles are stored.
        if (row >= 0 && static_cast<size_t>(row) < m_ObjectRows.size())
            ShowObjPropsDlg({m_ObjectRows[static_cast<size_t>(row)]}, nullptr, 1);
        return 0;
    }
    case kIdOpSelectAll:
        SelectObjects(Objects(), false);
        return 0;
    case kIdOpSelectListed: {
        std::vector<CZRScriptObj*> listed;
        for (uint16_t h : m_ObjectRows)
            if (CZRScriptObj* o = ScriptObjOf(h)) listed.push_back(o);
        SelectObjects(listed, true);
        return 0;
    }
    case kIdOpInn:
        if (auto* hall = ZrCast<CZRTownHall>(FirstObject())) OpenInnPositionsDialog(hall);
        Finish();
        return 0;
    case kIdOpGroupAdd:
        ChangeGroup(true);
        return 0;
    case kIdOpGroupRemove:
        ChangeGroup(false);
        return 0;
    case kIdOpTemplate:
        SetFlagOnAll(kMapObjTemplate, state() == 1);
        Finish();
        return 0;
    case kIdOpInvulnerable:
        SetFlagOnAll(kMapObjInvulnerable, state() == 1);
        Finish();
        return 0;
    case kIdOpParty:
        SetFlagOnAll(kMapObjPartyMember, state() == 1);
        Finish();
        return 0;
    case kIdOpUnitFlag40000:
        SetUnitFlagOnAll(0x40000, state() == 1);
        Finish();
        return 0;
    case kIdOpUnitFlag20000:
        // Inverted to match FillUnit: ticking the box clears the flag, and unticking it sets the
        // flag.
        SetUnitFlagOnAll(0x20000, state() != 1);
        Finish();
        return 0;
    case kIdOpCargoGold:
    case kIdOpCargoFood:
        if (CZRWagon* wagon = FirstWagon()) {
            wagon->SetType(id == kIdOpCargoGold ? 0 : 1);
            // A cargo change is an edit of the document like any other.
            Finish();
        }
        return 0;
    case kIdOpItemRemove: {
        CUISList* list = GetControlAs<CUISList>(kIdOpItems);
        const int32_t row = ChosenRow(this, kIdOpItems);
        if (!list || row < 0) return 0;
        SetModifiedForAll();
        list->RemoveItems(static_cast<uint32_t>(row), 1, 1);
        if (static_cast<size_t>(row) < m_ItemRows.size()) m_ItemRows.erase(m_ItemRows.begin() + row);
        return 0;
    }
    case kIdOpItemOpen: {
        const int32_t row = ChosenRow(this, kIdOpItems);
        if (row < 0 || static_cast<size_t>(row) >= m_ItemRows.size()) return 0;
        auto* item = ZrCast<CZRItem>(static_cast<CHandleObject*>(GetHandleObject(m_ItemRows[static_cast<size_t>(row)])));
        // Opens the properties of the object that carries the item, on the inventory page. An item
        // that no longer exists or has no owner opens nothing.
        if (CZRScriptObj* owner = item ? item->GetOwner() : nullptr)
            ShowObjPropsDlg({static_cast<uint16_t>(owner->GetHandle())}, nullptr, 6);
        return 0;
    }
    default:
        return -1;
    }
}

intptr_t CObjPropsDlg::OnChoice(uint32_t id, uint32_t code) {
    // Done before the row is checked, so a combo event marks the document even if no row is
    // chosen. A list selection doesn't, since picking a row there is no edit.
    if (code == kPageComboSelected) SetModifiedForAll();
    const int32_t row = ChosenRow(this, id);
    if (row < 0) return 0;
    switch (id) {
    case kIdOpObjects: {
        if (static_cast<size_t>(row) >= m_ObjectRows.size()) return 0;
        CZRScriptObj* o = ScriptObjOf(m_ObjectRows[static_cast<size_t>(row)]);
        if (!o) return 0;
        if (CZRDefaultToolWnd* tool = SelectionTool()) {
            tool->SelectObject(o);
            tool->RefreshSelection();
        }
        int32_t vx = 0, vy = 0;
        // The view moves only if the object lies outside it; clicking through objects that are
        // already visible doesn't scroll.
        if (ViewPointOf(o, &vx, &vy) && !ViewShows(vx, vy)) CentreViewAt(vx, vy);
        return 0;
    }
    case kIdOpPlayer:
        for (CZRScriptObj* o : Objects()) o->SetPlayer(row);
        Finish();
        return 0;
    case kIdOpGroups: {
        auto* combo = GetControlAs<CUIComboBox>(kIdOpGroupName);
        if (!combo || static_cast<size_t>(row) >= m_GroupRows.size()) return 0;
        // The list holds fewer groups than the combo, so a row number can't be carried over. The
        // group's pointer is looked up among the combo's entries to get its position there.
        const auto at = std::find(m_GroupChoices.begin(), m_GroupChoices.end(), m_GroupRows[static_cast<size_t>(row)]);
        CHeldNotifications held;
        combo->SetSelection(at == m_GroupChoices.end() ? -1 : static_cast<int32_t>(at - m_GroupChoices.begin()), 0);
        return 0;
    }
    case kIdOpSettlementPlayer:
        if (CZRSettlement* s = FirstSettlement()) {
            s->SetPlayer(row);
            SetModified("Settlements");
        }
        Finish();
        return 0;
    case kIdOpClass:
        if (FirstObject()) Finish();
        return 0;
    default:
        return 0;
    }
}

intptr_t CObjPropsDlg::OnText(uint32_t id) {
    const std::string text = ReadText(this, id, kTextLimit);
    auto* box = GetControlAs<CUITextW>(id);
    // Only boxes with the number style are parsed; for the others the value is 0 and the text is
    // used. An emptied number box also gives 0, so the limits below decide what is stored.
    const int32_t value = box && box->HasStyle(TS_NUMBER) ? ParseValue(text) : 0;
    switch (id) {
    case kIdOpName:
        SetObjectName(text);
        return 0;
    case kIdOpHealth:
    case kIdOpUnitHealth:
        // The same percentage goes to every object, applied to its own maximum: 50 gives 100 of
        // 200 to one and 40 of 80 to another.
        for (CZRScriptObj* o : Objects()) o->SetHealth(HealthFromPercent(o, value));
        Finish();
        return 0;
    case kIdOpDisplayName:
        SetDisplayName(text);
        return 0;
    case kIdOpSettlementName:
        if (CZRSettlement* s = FirstSettlement()) {
            // Stored just as typed, blanks included; CommitTextEdits trims it when editing ends.
            s->name = text;
            SetModified("Settlements");
        }
        return 0;
    case kIdOpGold:
        SetSettlementStock(0, value);
        return 0;
    case kIdOpFood:
        SetSettlementStock(1, value);
        return 0;
    case kIdOpPopulation:
    case kIdOpMaxPopulation:
        if (CZRSettlement* s = FirstSettlement()) {
            // The lower limit is 1, not 0, because FillSettlement reads a maximum of 0 as "no
            // population" and would hide these controls.
            const int32_t held = std::clamp(value, 1, kObjPropsPopulationMax);
            if (id == kIdOpPopulation) s->population = held;
            else s->maxpop = held;
            SetModified("Settlements");
        }
        Finish();
        return 0;
    case kIdOpLevel: {
        const int32_t level = std::clamp(value, 1, kObjPropsLevelMax);
        for (CZRScriptObj* o : Objects())
            if (auto* u = IsUnit(o) ? ZrCast<CZRUnit>(o) : nullptr) u->SetExperience(ExperienceForLevel(level), true);
        Finish();
        return 0;
    }
    case kIdOpWagonAmount:
        if (CZRWagon* wagon = FirstWagon()) {
            wagon->SetAmount(std::clamp(value, 0, kObjPropsWagonAmountMax));
            Finish();
        }
        return 0;
    case kIdOpIcon:
        if (CZRUnit* unit = FirstUnit()) {
            unit->SetIcon(text.c_str());
            Finish();
        }
        return 0;
    default:
        return -1;
    }
}

// The handlers are tried in order, and what they don't claim goes to the base class. A finished
// name edit goes there too after it is committed, since that code only trims the text.
intptr_t CObjPropsDlg::OnEvent(TEvent* event) {
    const uint32_t code = event->code;
    const uint32_t id = EventSourceId(event);
    if ((code == kTextEditEnded || code == kTextEditEndedFromChild) && (id == kIdOpName || id == kIdOpSettlementName)) {
        CommitTextEdits();
        return CUIAdvObjectPage::OnEvent(event);
    }
    if (code == LN_DBLCLICKED) {
        if (id == kIdOpObjects) return OnClick(kIdOpOpenChosen, event);
        if (id == kIdOpItems) return OnClick(kIdOpItemOpen, event);
        if (id == kIdOpGroups) {
            const int32_t row = ChosenRow(this, kIdOpGroups);
            // The row holds a plain pointer from the last fill, and the group may have left the
            // registry since. It is therefore looked up there before it is used.
            if (row >= 0 && static_cast<size_t>(row) < m_GroupRows.size() &&
                GetGroupRegistry().ContainsQuery(m_GroupRows[static_cast<size_t>(row)]))
                ShowGroupInExplorer(m_GroupRows[static_cast<size_t>(row)]);
        }
        return 0;
    }
    if (code == BN_CLICK) {
        if (m_Desktop) m_Desktop->SetFocus(this);
        if (OnClick(id, event) >= 0) {
            // Radio buttons still switch their group.
            if (((id >> 16) & 0xFF) == kIdKindRadio) return CUIAdvObjectPage::OnEvent(event);
            return 0;
        }
    }
    if (code == LN_SELCHANGED || code == kPageComboSelected) {
        const bool combo = code == kPageComboSelected;
        // Each kind of control is heard through its own code: a combo through kPageComboSelected,
        // a list through LN_SELCHANGED. A mismatch goes on to the base class, so one pick in a
        // combo isn't handled twice.
        if (combo == (GetControlAs<CUIComboBox>(id) != nullptr)) return OnChoice(id, code);
    }
    if (code == TN_CHANGED && OnText(id) >= 0) return 0;
    return CUIAdvObjectPage::OnEvent(event);
}

// ---- closing ----

void CObjPropsDlg::RebuildInventory() {
    // Applies the inventory boxes when the dialog closes, in a fixed order: collect the changes,
    // replace items in their slots, close the gaps of emptied slots, then append new items. Slot
    // numbers refer to the inventory as it was before any removal, so replacements must come
    // first.
    CZRUnit* unit = FirstUnit();
    if (!unit || !HasPage(6)) return;
    // The slots whose box the user changed: the chosen type's id, empty for "<None>".
    std::vector<std::pair<int32_t, std::string>> changed;
    for (int32_t i = 0; i < kInventoryBoxes; ++i) {
        auto* combo = GetControlAs<CUIComboBox>(kIdOpInventory + static_cast<uint32_t>(i));
        if (!combo) continue;
        const int32_t chosen = combo->GetSelection();
        // No choice, or the row shown at fill time, means the user changed nothing here.
        if (chosen < 0 || chosen == m_InventoryShown[i]) continue;
        changed.emplace_back(i, GetItemComboName(chosen + 1));
    }
    if (changed.empty()) return;
    std::vector<int32_t> emptied;
    std::vector<std::string> added;
    for (const auto& [slot, type] : changed) {
        // A slot within the current count is replaced or emptied. A box beyond the items has no
        // slot yet, so its item is added at the end: with two items, a pick in the fifth box
        // becomes the third item.
        if (slot < unit->GetItemCount()) {
            if (type.empty()) {
                emptied.push_back(slot);
            } else if (CZRItem* item = CreateItemByType(type.c_str())) {
                // If the unit refuses the item, nobody else owns it, so it is deleted here.
                if (!unit->SetItemAt(slot, item)) delete item;
            }
        } else if (!type.empty()) {
            added.push_back(type);
        }
    }
    // A removal moves the last item into the gap: the items from the first emptied slot on are
    // taken off from the back and the survivors put back in their order.
    if (!emptied.empty()) {
        const int32_t from = *std::min_element(emptied.begin(), emptied.end());
        std::vector<CZRItem*> tail;
        while (unit->GetItemCount() > from) {
            const int32_t last = unit->GetItemCount() - 1;
            // Inserted at the front because items come off from the back; the tail thus keeps its
            // original order.
            tail.insert(tail.begin(), unit->GetItem(last));
            // The pointer in tail is used after this call, so the removal must leave the item
            // alive.
            unit->RemoveItemAt(last, false);
        }
        for (size_t k = 0; k < tail.size(); ++k) {
            // The item's original slot number. With A, B, C, D and slot 1 emptied, from is 1 and
            // the tail is B, C, D; B is deleted, C and D are added back, and the unit holds A, C,
            // D.
            const int32_t slot = from + static_cast<int32_t>(k);
            if (std::find(emptied.begin(), emptied.end(), slot) != emptied.end() || !unit->AddItem(tail[k])) delete tail[k];
        }
    }
    // Appended last, so new items follow the survivors and can use the room that the emptied slots
    // left.
    for (const std::string& type : added)
        if (CZRItem* item = CreateItemByType(type.c_str()))
            if (!unit->AddItem(item)) delete item;
    SetModifiedForAll();
    BroadcastSectionChanged(this, "ItemsLocator");
}

void CObjPropsDlg::Retire() {
    if (!m_Closed) {
        // Set before the work starts, so a second call, including the one from the destructor,
        // goes straight to the base class. The edits come before the base's Retire because they
        // still read the controls.
        m_Closed = true;
        CommitTextEdits();
        RebuildInventory();
    }
    CUIAdvObjectPage::Retire();
}

// ---- installation ----

// A named unit's page in an explorer: its properties dialog in the explorer's page area, every
// page filled; null when the layout cannot be had.
CUIPanelDlg* MakeNamedUnitPropsPage(CUIDialog* holder, const std::vector<uint16_t>& handles) {
    // Made without a frame, so it isn't in g_Frames and the functions that show, hide or delete
    // all frames don't touch it. The unit layout is used whatever the handles name.
    auto* dialog = new CObjPropsDlg(holder, nullptr, handles);
    ErrName err = dialog->LoadFromFile(kObjPropsLayout, kObjPropsUnitSection, kObjPropsParams, EditorTemplateTypes());
    if (!err) err = dialog->OpenPanel();
    if (err) {
        LogMessage("Object properties: %s", err);
        // A failed dialog is disposed of here; on success the caller receives the pointer.
        dialog->Retire();
        delete dialog;
        return nullptr;
    }
    return dialog;
}

// Connects this dialog to the explorers and the selection tool through function hooks, so they
// needn't know its class. The explorer hook names the page to open, while the selection tool
// starts on page 1. The handlers capture nothing and just log an error, as their callers get no
// result.
void InstallObjPropsDlg() {
    SetNamedUnitPageMaker(&MakeNamedUnitPropsPage);
    ExplorerNotifications().showObjectProperties = [](const std::vector<uint16_t>& handles, int32_t page) {
        if (ErrName err = ShowObjPropsDlg(handles, nullptr, page)) LogMessage("Object properties: %s", err);
    };
    SelectToolLinks().showObjectProperties = [](const std::vector<uint16_t>& handles) {
        if (ErrName err = ShowObjPropsDlg(handles, nullptr, 1)) LogMessage("Object properties: %s", err);
    };
}
