/*
 * Builds the tree of map tools and turns a selection in it into the current tool.
 * GatherMapToolsSources collects the decoration kinds and terrains, CreateMapToolsDialog makes the
 * window, and FillMapToolsTree adds the items. On selection an item opens its panel, asks a
 * registered maker for a tool and makes the panel that tool's owner; on leaving, the items with
 * kept settings read them back before the panel closes. The dialog, its browser and the default
 * item are held in shared pointers, which closing or destroying the dialog clears.
 */
#include "editor/tools/map_tools_dlg.h"

#include "editor/documents/editor_hooks.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tool_makers.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/tool_wnd.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/event_codes.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "game/map/decors.h"
#include "game/map/terrain_type.h"
#include "session/presentation.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Constants at namespace scope have internal linkage by default; the extern declarations in the
// header are what make these visible to other sources.
const char kMapToolsLayout[] = "EditorIni/MapToolsDlg.ini";
const char kDecorSettingsLayout[] = "EditorIni/DecorSettings.ini";
const char kDecorDeleteLayout[] = "EditorIni/DecorDelete.ini";
const char kHeightPaintLayout[] = "EditorIni/HeightPaintSettings.ini";
const char kHeightBlurLayout[] = "EditorIni/HeightBlurSettings.ini";
const char kHeightSetLayout[] = "EditorIni/HeightSetSettings.ini";
const char kTerrainSettingsLayout[] = "EditorIni/TerrainSettings.ini";
const char kPlaceObjLayout[] = "EditorIni/PlaceObj.ini";
const char kDefaultToolLayout[] = "EditorIni/DefaultTool.ini";

namespace map_tools_dlg_detail {

constexpr char kConfigFile[] = "Config.ini";
constexpr size_t kNumberTextMax = 127;
constexpr int32_t kSizePositions = 5;
// Names of the terrain types 0..6; type 0 only takes part with "InvalidTerrains".
constexpr const char* kTerrainTypeNames[] = {"Invalid", "Grass", "Ground", "Sand", "Water", "Rocks", "Roads"};

// CreateMapToolsDialog and FillMapToolsTree set these; CloseMapToolsDialog and the dialog's
// destructor clear them. The default item can be deleted earlier than the dialog, so read it
// through GetDefaultToolItem.
CZRMapToolsDlg* g_Dialog = nullptr;
CUITreeBrowser* g_Browser = nullptr;
CZRMapToolItem* g_DefaultItem = nullptr;

// Without a language list or main table the caller gets its own pointer back, so the result may
// live no longer than the argument.
const char* TranslateGameText(const char* text) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(text) : text;
}

void SetDisabled(CWindow* dialog, uint32_t id, bool disabled) {
    CWindow* c = dialog->FindChild(id);
    if (!c) return;
    if (disabled)
        c->ModifyStyle(WS_DISABLED, 0, 1);
    else
        c->ModifyStyle(0, WS_DISABLED, 1);
}

void SetShown(CWindow* w, bool shown) {
    if (!w) return;
    if (shown)
        w->ModifyStyle(WS_VISIBLE, 0, 1);
    else
        w->ModifyStyle(0, WS_VISIBLE, 1);
}

// Returns the item with its concrete type, so a caller can go on to add indices or children
// without a cast.
template <class T> T* Add(CUITreeBrowser* browser, CBrowseable* parent, T* item) {
    RegisterTreeItem(item);
    browser->AddItem(item, parent, kAddLastChild);
    return item;
}

} // namespace map_tools_dlg_detail

// ---- panel values ----

bool ReadPanelSizePos(CWindow* panel, int32_t* out) {
    auto* size = panel ? ZrCast<CUIScroll>(panel->FindChild(kIdSizeControl)) : nullptr;
    // Leaves *out untouched on failure, which lets callers pass a kept setting directly: a missing
    // panel or control keeps the old value.
    if (!size) return false;
    *out = StoredSizePos(size->Position());
    return true;
}

// Relies on the range that CZRMapToolItem::ShowPanel gives the control, so the panel must be
// opened first. A stored 5 then lands on position 4, which ReadPanelSizePos turns back into 5.
void ShowPanelSizePos(CWindow* panel, int32_t stored) {
    if (auto* size = panel ? ZrCast<CUIScroll>(panel->FindChild(kIdSizeControl)) : nullptr)
        size->SetPos(stored, 1);
}

bool ReadPanelNumber(CWindow* panel, uint32_t id, int32_t* out) {
    using map_tools_dlg_detail::kNumberTextMax;
    auto* field = panel ? ZrCast<CUITextW>(panel->FindChild(id)) : nullptr;
    if (!field) return false;
    const char16_t* t = field->Text();
    // A null text leaves n at 0, so both loops and the sign test are skipped and the number is 0.
    size_t n = 0;
    if (t)
        while (n < kNumberTextMax && t[n]) ++n;
    size_t i = 0;
    while (i < n && (t[i] == u' ' || t[i] == u'\t')) ++i;
    bool negative = false;
    // The index moves past either sign, but only a minus sets the flag.
    if (i < n && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    int64_t value = 0;
    // Stops at the first character that is not a digit, so " -12x" gives -12. The running value is
    // capped at 2147483648, one above INT32_MAX, which keeps long inputs from overflowing and
    // still lets a negative number reach INT32_MIN. For "99999999999" the cap holds and the final
    // clamp gives 2147483647; with a minus sign it gives -2147483648.
    for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (t[i] - u'0'), int64_t{INT32_MAX} + 1);
    if (negative) value = -value;
    *out = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    return true;
}

// ---- items ----

ZR_IMPLEMENT_CLASS(CZRMapToolItem, CUIPanelBrowseable, "CZRMapToolItem")

CZRMapToolItem::CZRMapToolItem(const char* text, const char* iniPath)
    : CUIPanelBrowseable(text, iniPath, true) {}

void CZRMapToolItem::ShowPanel() {
    using map_tools_dlg_detail::kSizePositions;
    CUIPanelBrowseable::ShowPanel();
    // Looked up only after the base class has opened the panel. Panels without a size control are
    // left as they are.
    if (auto* size = m_Panel ? ZrCast<CUIScroll>(m_Panel->FindChild(kIdSizeControl)) : nullptr)
        size->SetRange(0, kSizePositions - 1, 1, 1, 1);
}

// MakeSibling is virtual, so the child takes the kind of the item it is created on. The browser is
// checked first, so no item is allocated that could not be placed.
CZRMapToolItem* CZRMapToolItem::CreateChild(const char* name) {
    auto* browser = ZrCast<CUITreeBrowser>(GetBrowser());
    if (!browser) return nullptr;
    return map_tools_dlg_detail::Add(browser, this, MakeSibling(name));
}

// Compares display texts, so the name must be translated before the search. Only direct children
// are looked at.
CUITreeBrowseable* CZRMapToolItem::FindChildByName(const char* name) const {
    const char* shown = map_tools_dlg_detail::TranslateGameText(name ? name : "");
    for (CUITreeBrowseable* c = FirstChildItem(); c; c = c->NextItem())
        if (std::strcmp(c->GetText(), shown) == 0) return c;
    return nullptr;
}

CZRMapToolItem* CZRMapToolItem::FindOrCreateChild(const char* name) {
    if (CUITreeBrowseable* found = FindChildByName(name)) {
        // A child of another kind (a branch another tool added) cannot take indices.
        if (auto* tool = ZrCast<CZRMapToolItem>(found)) return tool;
    }
    return CreateChild(name);
}

void CZRMapToolItem::AddIndex(int32_t index) {
    if (m_Indices.size() < kMapToolItemListMax) m_Indices.push_back(index);
}

CWindow* CZRMapToolItem::ViewWindow() {
    return GetPresentation().GetViewFocusWindow();
}

// The panel has to be open by now to become the owner, which is why each OnSelect calls ShowPanel
// first. CloseMapToolsDialog later compares this owner to decide whether the tool must go too.
void CZRMapToolItem::MakeCurrent(CZRToolWnd* tool) {
    CWindow* owner = m_Panel ? static_cast<CWindow*>(m_Panel) : static_cast<CWindow*>(HolderDialog());
    SetCurrentTool(owner, tool);
}

void CZRDecorToolItem::OnSelect() {
    // A group without kinds opens no panel and leaves the current tool alone. OnDeselect has the
    // same guard, so passing over such a group does not touch the kept settings.
    if (!HasIndices()) return;
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    if (makers.decoration && view) MakeCurrent(makers.decoration(view, m_Indices));
    if (m_Panel) {
        const TMapToolSettings& s = MapToolSettings();
        if (auto* density = ZrCast<CUITextW>(m_Panel->FindChild(kIdDensityText)))
            density->SetText(std::to_string(s.decorDensity).c_str(), 1);
        ShowPanelSizePos(m_Panel, s.decorSizePos);
    }
}

// Reads the controls while the panel is still open, then closes it. A field without a number at
// its start yields 0, and that becomes the kept density.
void CZRDecorToolItem::OnDeselect() {
    if (!HasIndices()) return;
    TMapToolSettings& s = MapToolSettings();
    ReadPanelNumber(m_Panel, kIdDensityText, &s.decorDensity);
    ReadPanelSizePos(m_Panel, &s.decorSizePos);
    HidePanel();
}

CZRMapToolItem* CZRDecorToolItem::MakeSibling(const char* name) const {
    return new CZRDecorToolItem(name, m_IniPath.c_str());
}

// Has no index guard because this item works without kinds: the empty list is what asks the maker
// for an eraser. It shares decorSizePos with the decoration items, so the brush size carries over
// between painting and erasing.
void CZRDecorEraserItem::OnSelect() {
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    if (makers.decoration && view) MakeCurrent(makers.decoration(view, {}));
    ShowPanelSizePos(m_Panel, MapToolSettings().decorSizePos);
}

void CZRDecorEraserItem::OnDeselect() {
    ReadPanelSizePos(m_Panel, &MapToolSettings().decorSizePos);
    HidePanel();
}

CZRMapToolItem* CZRDecorEraserItem::MakeSibling(const char* name) const {
    return new CZRDecorEraserItem(name, m_IniPath.c_str());
}

CZRHeightToolItem::CZRHeightToolItem(const char* text, const char* iniPath, int32_t mode)
    : CZRMapToolItem(text, iniPath), m_Mode(mode) {}

void CZRHeightToolItem::OnSelect() {
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    if (makers.height && view) MakeCurrent(makers.height(view, m_Mode));
}

// Nothing is stored here, since the kept settings have no height values.
void CZRHeightToolItem::OnDeselect() {
    HidePanel();
}

// The mode goes along with the template, so a child gets the same brush as its parent.
CZRMapToolItem* CZRHeightToolItem::MakeSibling(const char* name) const {
    return new CZRHeightToolItem(name, m_IniPath.c_str(), m_Mode);
}

void CZRTerrainToolItem::OnSelect() {
    // Holds back the "Terrains" group, to which FillMapToolsTree adds no indices. A type item
    // below it does have indices and paints with all of its terrains together.
    if (!HasIndices()) return;
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    if (makers.terrain && view) MakeCurrent(makers.terrain(view, m_Indices));
    ShowPanelSizePos(m_Panel, MapToolSettings().terrainSizePos);
}

void CZRTerrainToolItem::OnDeselect() {
    if (!HasIndices()) return;
    ReadPanelSizePos(m_Panel, &MapToolSettings().terrainSizePos);
    HidePanel();
}

CZRMapToolItem* CZRTerrainToolItem::MakeSibling(const char* name) const {
    return new CZRTerrainToolItem(name, m_IniPath.c_str());
}

CZRObjPlaceItem::CZRObjPlaceItem(const char* text, const char* iniPath, CZRScriptClass* cls)
    : CZRMapToolItem(text, iniPath), m_Class(cls) {}

void CZRObjPlaceItem::OnSelect() {
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    // Without a class the item acts as a plain group: the current tool stays as it was.
    if (m_Class && makers.objectPlacement && view) MakeCurrent(makers.objectPlacement(view, m_Class));
}

void CZRObjPlaceItem::OnDeselect() {
    HidePanel();
}

// The class is not handed on. A child made through CreateChild starts as a group until SetClass
// gives it one.
CZRMapToolItem* CZRObjPlaceItem::MakeSibling(const char* name) const {
    return new CZRObjPlaceItem(name, m_IniPath.c_str());
}

CZRWallToolItem::CZRWallToolItem(const char* text, const char* iniPath, int32_t kind)
    : CZRMapToolItem(text, iniPath), m_Kind(kind) {}

void CZRWallToolItem::OnSelect() {
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    // A wall set that cannot make its tool leaves no tool current.
    if (makers.wall && view) MakeCurrent(makers.wall(view, m_Kind));
}

void CZRWallToolItem::OnDeselect() {
    HidePanel();
}

CZRMapToolItem* CZRWallToolItem::MakeSibling(const char* name) const {
    return new CZRWallToolItem(name, m_IniPath.c_str(), m_Kind);
}

void CZRDefaultToolItem::OnSelect() {
    ShowPanel();
    const TMapToolMakers& makers = MapToolMakers();
    CWindow* view = ViewWindow();
    if (makers.selection && view) MakeCurrent(makers.selection(view));
}

void CZRDefaultToolItem::OnDeselect() {
    HidePanel();
}

CZRMapToolItem* CZRDefaultToolItem::MakeSibling(const char* name) const {
    return new CZRDefaultToolItem(name, m_IniPath.c_str());
}

// ---- the dialog ----

CZRMapToolsDlg::CZRMapToolsDlg(CWindow* parent) : CUITemplateDialog(parent, kMapToolsRect, 0) {}

CZRMapToolsDlg::~CZRMapToolsDlg() {
    using namespace map_tools_dlg_detail;
    // CloseMapToolsDialog has already cleared the pointers when it deletes the dialog, so this
    // matters when the dialog is destroyed in another way. The comparison keeps an older dialog
    // from clearing the pointers of a newer one.
    if (g_Dialog == this) {
        g_Dialog = nullptr;
        g_Browser = nullptr;
        g_DefaultItem = nullptr;
    }
}

intptr_t CZRMapToolsDlg::OnEvent(TEvent* event) {
    if (event->code == BN_CLICK) {
        const auto id = static_cast<uint32_t>(event->p1);
        if (id > kIdTitle && id <= kIdCloseLast) {
            // Toggles from the present style, so the same ids can both hide and show the dialog.
            // The default tool is selected in either case.
            map_tools_dlg_detail::SetShown(this, !HasStyle(WS_VISIBLE));
            SelectDefaultTool();
            return 1;
        }
        if (id == kIdToolsCollapse) {
            if (m_Collapsed)
                Expand();
            else
                Collapse();
            return 1;
        }
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRMapToolsDlg::Collapse() {
    using namespace map_tools_dlg_detail;
    if (m_Collapsed) return;
    // Must be taken before the rectangle changes, since Expand has no other source for it. A
    // dialog from 100 to 700 stores 600 here and then ends at 100 + 172 = 272.
    m_ExpandedHeight = static_cast<int16_t>(m_Rect.bottom - m_Rect.top);
    SetShown(FindChild(kIdToolsPanelFrame), false);
    // The tree has no room in the collapsed dialog; the keys still move through it.
    SetShown(FindChild(kIdTreePlace), false);
    for (uint32_t id : {kIdToolsTreeLabel, kIdToolsPanelLabel, kIdToolsResize, kIdToolsCaption})
        SetDisabled(this, id, true);
    TRect16 r = m_Rect;
    r.bottom = static_cast<int16_t>(r.top + kMapToolsCollapsedHeight);
    SetRect(r, 1, 1);
    // After the resize, which lays the frame out again.
    if (CWindow* frame = FindChild(kIdToolsFrame)) {
        // Kept before the bottom edge moves up by 10, so Expand can restore the unshifted height.
        m_FrameRect = frame->Rect();
        TRect16 f = m_FrameRect;
        f.bottom = static_cast<int16_t>(f.bottom - kMapToolsFrameShift);
        frame->SetRect(f, 1, 1);
    }
    m_Collapsed = true;
    Invalidate(nullptr, 0);
}

void CZRMapToolsDlg::Expand() {
    using namespace map_tools_dlg_detail;
    if (!m_Collapsed) return;
    // Starts from the present top, so a dialog moved while collapsed grows downwards from its new
    // place: with the top at 50 and a stored height of 600 the bottom becomes 650.
    TRect16 r = m_Rect;
    r.bottom = static_cast<int16_t>(r.top + m_ExpandedHeight);
    SetRect(r, 1, 1);
    if (CWindow* frame = FindChild(kIdToolsFrame)) {
        // Its height from before (the dialog may have moved meanwhile).
        TRect16 f = frame->Rect();
        f.bottom = static_cast<int16_t>(f.top + (m_FrameRect.bottom - m_FrameRect.top));
        frame->SetRect(f, 1, 1);
    }
    for (uint32_t id : {kIdToolsTreeLabel, kIdToolsPanelLabel, kIdToolsResize, kIdToolsCaption})
        SetDisabled(this, id, false);
    SetShown(FindChild(kIdTreePlace), true);
    SetShown(FindChild(kIdToolsPanelFrame), true);
    m_Collapsed = false;
    Invalidate(nullptr, 0);
}

// ---- building the tree ----

TMapToolsSources GatherMapToolsSources() {
    using namespace map_tools_dlg_detail;
    TMapToolsSources s;
    const CZRDecorTable& decors = GetDecorTable();
    // Several sections may have the same type; the first one decides its place in the list.
    // Sections of types 3, 0, 3, 7 give the kinds 3 and 7.
    std::vector<bool> seen(256, false);
    for (int i = 0; i < decors.GetSectionCount(); ++i) {
        const int type = decors.GetSectionType(i);
        // The range tests come before the lookup and keep the index within the 256 entries of
        // seen.
        if (type <= 0 || type > 255 || seen[type]) continue;
        seen[type] = true;
        const TDecorType& t = decors.GetType(static_cast<uint32_t>(type));
        s.decorKinds.push_back({type, t.name, t.group, t.subgroup});
    }
    if (const CZREditGame* game = GetEditGame()) {
        // Bounded by the table size as well as the game's count. Without a running edit game the
        // terrain list stays empty.
        for (int32_t i = 0; i < game->terrainLayerCount && i < kTerrainLayerCount; ++i) {
            const CZRTerrainType& t = game->terrainLayers[i];
            // The stored index is the position in the terrain table, which is what the terrain
            // maker expects. A terrain without a display text is listed under its image name.
            s.terrains.push_back({i, t.type, t.display.empty() ? t.image : t.display});
        }
    }
    CHashIni ini(32, 128);
    int32_t invalid = 0;
    // The flag is taken only when both calls return zero; otherwise invalidTerrains keeps its
    // default of false.
    if (!ini.Load(kConfigFile) && !ini.GetInt("system", "InvalidTerrains", &invalid))
        s.invalidTerrains = invalid != 0;
    return s;
}

// Adds the branches in the order they appear in the tree. An index is put on the leaf and on the
// groups above it, so choosing a group hands all its members to the tool, up to the list limit;
// the top groups "Decorations" and "Terrains" get none.
void FillMapToolsTree(CUITreeBrowser* browser, CZRMapToolItem* root, const TMapToolsSources& sources) {
    using namespace map_tools_dlg_detail;
    if (!browser || !root) return;

    auto* decorations = Add(browser, root, new CZRDecorToolItem("Decorations", kDecorSettingsLayout));
    for (const TMapToolsSources::TDecorKind& k : sources.decorKinds) {
        // Kinds without a group get no item in the tree.
        if (k.group.empty()) continue;
        CZRMapToolItem* group = decorations->FindOrCreateChild(k.group.c_str());
        if (!group) continue;
        group->AddIndex(k.index);
        CZRMapToolItem* parent = group;
        // The subgroup level is optional. A kind 7 with a group and a subgroup is added to the
        // group, the subgroup and its own item; without a subgroup its item hangs directly below
        // the group.
        if (!k.subgroup.empty()) {
            parent = group->FindOrCreateChild(k.subgroup.c_str());
            if (!parent) continue;
            parent->AddIndex(k.index);
        }
        // Kinds with the same name under the same parent share one item, which then holds all
        // their indices.
        if (CZRMapToolItem* named = parent->FindOrCreateChild(k.name.c_str())) named->AddIndex(k.index);
    }
    // Added after the kinds so that it stands last in the branch.
    Add(browser, decorations, new CZRDecorEraserItem("Delete decorations", kDecorDeleteLayout));

    // A plain panel item without a template, serving only as a heading for the three brushes.
    auto* height = Add(browser, root, new CUIPanelBrowseable("Height", nullptr, true));
    Add(browser, height, new CZRHeightToolItem("Raise/lower", kHeightPaintLayout, 1));
    Add(browser, height, new CZRHeightToolItem("Smooth", kHeightBlurLayout, 3));
    Add(browser, height, new CZRHeightToolItem("Set height", kHeightSetLayout, 4));

    auto* terrains = Add(browser, root, new CZRTerrainToolItem("Terrains", kTerrainSettingsLayout));
    // The outer loop fixes the order of the type items whatever the order of the table, and 6 is
    // the last index of kTerrainTypeNames. Terrains 0, 1, 2 of types 3, 1, 3 give "Grass" with
    // index 1, then "Sand" with 0 and 2. A type without terrains gets no item, because the item is
    // made on the first match.
    for (int32_t type = sources.invalidTerrains ? 0 : 1; type <= 6; ++type) {
        for (const TMapToolsSources::TTerrain& t : sources.terrains) {
            if (t.type != type) continue;
            CZRMapToolItem* typeItem = terrains->FindOrCreateChild(kTerrainTypeNames[type]);
            if (!typeItem) continue;
            typeItem->AddIndex(t.index);
            // Uses CreateChild without a search, so two terrains of the same name keep separate
            // items, unlike decoration kinds.
            if (CZRMapToolItem* one = typeItem->CreateChild(t.name.c_str())) one->AddIndex(t.index);
        }
    }

    // Either function may be unregistered, and its branch is then left out.
    const TMapToolMakers& makers = MapToolMakers();
    if (makers.fillClassTree) makers.fillClassTree(browser, root);
    if (makers.fillAreaTools) makers.fillAreaTools(browser, root);

    g_DefaultItem = Add(browser, root, new CZRDefaultToolItem("Edit objects", kDefaultToolLayout));
}

CZRMapToolsDlg* CreateMapToolsDialog(CWindow* desktop, const TMapToolsSources& sources) {
    using namespace map_tools_dlg_detail;
    // Runs before the desktop test, so an older dialog is closed even when no new one can be made.
    CloseMapToolsDialog();
    if (!desktop) return nullptr;
    auto* root = RegisterTreeItem(new CZRObjPlaceItem("Tools", nullptr));
    auto* dialog = new CZRMapToolsDlg(desktop);
    CreateTreeBrowser(dialog, kMapToolsRect, &g_Browser, kMapToolsLayout, root);
    // Set before the tree is filled and selected, so the getters and editor hooks already answer
    // with this dialog during those steps. It also lets CloseMapToolsDialog remove a dialog that
    // got no browser.
    g_Dialog = dialog;
    if (!g_Browser) return dialog;
    // Must precede the selection below, which ends on the default item created here.
    FillMapToolsTree(g_Browser, root, sources);
    g_Browser->Expand(root->Node(), 0, 1);
    // The root makes no tool, so the tree goes on to the default tool's item.
    g_Browser->SelectItem(root->Node());
    return dialog;
}

CZRMapToolsDlg* CreateMapToolsDialog() {
    return CreateMapToolsDialog(GetEditorUI().desktop, GatherMapToolsSources());
}

void CloseMapToolsDialog() {
    using namespace map_tools_dlg_detail;
    CZRMapToolsDlg* dialog = g_Dialog;
    if (!dialog) return;
    // The panels are collected first, so the child list is not being walked while they close.
    std::vector<CUIPanelDlg*> panels;
    for (CWindow* c = dialog->FirstChild(); c; c = c->Next())
        if (auto* panel = ZrCast<CUIPanelDlg>(c)) panels.push_back(panel);
    // The current tool reads its settings from its owner: it goes with the owner. (The owner is
    // only compared: it may be a panel deleted long ago.)
    const CWindow* owner = GetCurrentToolOwner();
    // Done before the panels close, while the tool's owner still exists.
    if (owner && (owner == dialog || std::find(panels.begin(), panels.end(), owner) != panels.end()))
        SetCurrentTool(nullptr, nullptr);
    for (CUIPanelDlg* panel : panels) {
        if (CUIPanelBrowseable* item = panel->Item()) item->HidePanel();
    }
    // Cleared before the deletion, so the getters answer null while the dialog is being destroyed.
    g_Dialog = nullptr;
    g_Browser = nullptr;
    g_DefaultItem = nullptr;
    delete dialog;
}

CZRMapToolsDlg* GetMapToolsDialog() {
    return map_tools_dlg_detail::g_Dialog;
}
CUITreeBrowser* GetMapToolsBrowser() {
    return map_tools_dlg_detail::g_Browser;
}

CZRMapToolItem* GetDefaultToolItem() {
    // Items may be deleted with the edit while the dialog still stands.
    CZRMapToolItem* item = map_tools_dlg_detail::g_DefaultItem;
    // The registry is asked about the pointer before anyone follows it, so an item that has left
    // the registry is answered as null.
    return item && IsRegisteredTreeItem(item) ? item : nullptr;
}

// ---- the editor hooks' answers ----

CWindow* IZREditorHooks::MapToolsDialog() {
    return GetMapToolsDialog();
}
CUITreeBrowser* IZREditorHooks::MapToolsBrowser() {
    return GetMapToolsBrowser();
}
CBrowseable* IZREditorHooks::DefaultToolItem() {
    // Goes through the getter and not the stored pointer, so callers of the hooks get the registry
    // check too.
    return GetDefaultToolItem();
}
