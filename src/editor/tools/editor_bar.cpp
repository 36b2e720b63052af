/*
 * Runs the editor's two button bars, its commands, the showing and hiding of its tool windows, its
 * status texts and its keyboard shortcuts. A click in a bar arrives as a command id and goes
 * through one dispatcher, while keys reach the same window functions through a filter on the
 * window system's queue. Both paths share one set of globals that records which window groups are
 * hidden and how the toggle key was last used. Work on the map, the tool tree and the zoom map
 * goes through the editor hooks, and loading, saving, testing and leaving are only requested here.
 * The bars can be created again at any time, since the old pair is destroyed first.
 */
#include "editor/tools/editor_bar.h"

#include "view/visible_text.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_layout.h"
#include "editor/tools/pack_files.h"
#include "editor/tools/random_map_dlg.h"
#include "editor/tools/save_dialogs.h"
#include "editor/tools/select_tool.h"
#include "engine/core/log.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "ingame/action_table.h"
#include "ingame/interface_wnd.h"
#include "script/environment.h"
#include "session/game_loop.h"
#include "session/presentation.h"

#include <algorithm>
#include <cstring>

const char kInfoBarLayout[] = "editorini/infobareditor.ini";
const char kCmdBarLayout[] = "editorini/cmdbareditor.ini";
const char kZoomMapImageFile[] = "CurrentMap/zoommap.bmp";
const char kTempTestPack[] = "packs/temp000";

namespace editor_bar_detail {

// If the toggle key is released later than this after a press that toggled, the release toggles
// back.
constexpr int64_t kToggleKeyMs = 500;
// Places for new explorers lie on a diagonal: 64 steps of 25 pixels, so offsets 0, 25, 50 and so
// on up to 1575.
constexpr int32_t kExplorerSteps = 64;
constexpr int32_t kExplorerStep = 25;
constexpr size_t kHelpTextMax = 511;

// Cleared by the bars themselves when something else (the desktop) deletes them.
CUIDialog* g_InfoBar = nullptr;
CUIDialog* g_CmdBar = nullptr;
// Borrowed pointers in the order of registration, which is also the order of cycling. A window has
// to be unregistered before it dies, because showing and hiding calls into every entry.
std::vector<CWindow*> g_PropertyWindows;
// Window groups put away by the hide-all toggle and not shown again since. A window that was
// already invisible at that moment gets no bit, except that the explorer group is marked
// regardless.
uint32_t g_Hidden = 0;
// Set by a release of the toggle key and cleared by a press, so auto-repeated key-downs cannot
// toggle again.
bool g_Armed = false;
bool g_Toggled = false;  // a key-down toggle happened (its time is g_LastToggle)
int64_t g_LastToggle = 0;
// A text of the editor and the edit game's on-screen line that shows it (none: the text is kept
// for the line to come).
struct TShownText {
    std::string text;
    CZRVisibleText* line = nullptr;

    // The text is stored even without a line, so that Show can fill in a line attached later.
    void Set(const std::string& value) {
        text = value;
        // The line redraws only when what it shows changes.
        if (line && value != line->GetText()) line->SetText(value.c_str());
    }
    // Passing null detaches the line and keeps the text. The line is not owned, so it must be
    // detached before it is destroyed.
    void Show(CZRVisibleText* on) {
        line = on;
        if (on) on->SetText(text.c_str());
    }
};
TShownText g_Status, g_BrushSize;
std::string g_HelpShown;
bool g_HookInstalled = false;

CWindow* Desktop() { return GetEditorUI().desktop; }

void Show(CWindow* w, bool show) {
    if (!w) return;
    if (show) w->ModifyStyle(WS_VISIBLE, 0, 1);
    else w->ModifyStyle(0, WS_VISIBLE, 1);
}

bool Visible(CWindow* w) { return w && w->HasStyle(WS_VISIBLE); }

void ShowExplorersAndProperties(bool show) {
    if (show) ShowAllAdvExplorers();
    else HideAllAdvExplorers();
    for (CWindow* w : g_PropertyWindows) Show(w, show);
}

// Expects exactly one bit, as the comparisons are for equality; a combined mask would match
// nothing. The zoom map is created on demand, whereas a map tools dialog that does not exist is
// passed over.
void ShowWindowOfBit(uint32_t bit) {
    IZREditorHooks& hooks = GetEditorHooks();
    if (bit == kWndMapTools) {
        Show(hooks.MapToolsDialog(), true);
    } else if (bit == kWndZoomMap) {
        if (!hooks.ZoomMapWindow()) hooks.CreateZoomMap();
        Show(hooks.ZoomMapWindow(), true);
    } else if (bit == kWndExplorers) {
        ShowExplorersAndProperties(true);
    }
}

const char* TranslateEditor(const char* key) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, "editor") : key;
}

bool IsEmptyPack(const std::string& name) { return name == kEmptyScenarioPack || name == kEmptyAdventurePack; }

// Without a game the scenario folder is the answer, which lets the save-as command call this
// unchecked.
const char* PackFolderOf(const CZREditGame* game) {
    return game && game->adventure ? kAdventurePackFolder : kScenarioPackFolder;
}

void QuitEditor() { GetShell().leaveRequest = true; }

// Leaves at once when nothing changed or the answer is no, and stays on cancel. Any other answer
// saves first: a game with a usable name has its save requested before the leave flag goes up,
// while one that needs a name only gets the save dialog and the flag is not set here.
void AskBeforeQuit() {
    if (!IsEditorModified()) {
        QuitEditor();
        return;
    }
    const int32_t answer = AskYesNoCancel("You have made changes which are not saved. Do you want to save the map?");
    if (answer == kAnswerCancel) return;
    if (answer == kAnswerNo) {
        QuitEditor();
        return;
    }
    CZREditGame* game = GetEditGame();
    if (!game) return;
    if (game->NeedsNewName()) {
        OpenSaveDialog(PackFolderOf(game), kPackExtension, true);
        return;
    }
    RequestSaveGame(game->GetPackName().c_str());
    QuitEditor();
}

// Text boxes and lists use keys themselves, so most shortcuts are held back while one of them has
// the focus.
bool HasTextFocus() {
    auto* desktop = ZrCast<CDesktop>(Desktop());
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    return ZrCast<CUITextW>(focus) || ZrCast<CUISList>(focus);
}

uint32_t ActionModifiers(intptr_t p2) {
    uint32_t m = 0;
    if (p2 & EV_MOD_CTRL) m |= kActModCtrl;
    if (p2 & EV_MOD_ALT) m |= kActModAlt;
    if (p2 & EV_MOD_SHIFT) m |= kActModShift;
    return m;
}

// Tool navigation in the map tools tree; true when the event is consumed.
bool NavigateTools(int32_t action) {
    IZREditorHooks& hooks = GetEditorHooks();
    CUITreeBrowser* tree = hooks.MapToolsBrowser();
    // False lets the key travel on, as there is no tree to move in. Beyond this point the key
    // counts as consumed even if the selection cannot move.
    if (!hooks.MapToolsDialog() || !tree) return false;
    if (action == ACT_TOOLDEFAULT) {
        SelectDefaultTool();
        return true;
    }
    auto* item = ZrCast<CUITreeBrowseable>(tree->GetSelected());
    if (!item) return true;
    CUITreeBrowseable* parent = item->ParentItem();
    // A top-level item can only be entered downwards; the other moves all go through the parent
    // and would dereference null.
    if (!parent && action != ACT_TOOLDOWN) return true;
    CUITreeBrowseable* next = nullptr;
    switch (action) {
    case ACT_TOOLPREV: {
        CUITreeBrowseable* previous = nullptr;
        CUITreeBrowseable* last = nullptr;
        // With children A, B, C and B selected, previous becomes A. With A selected it stays null
        // while last ends at C, so the step wraps round to the end.
        for (CUITreeBrowseable* c = parent->FirstChildItem(); c; c = c->NextItem()) {
            if (c == item) previous = last;
            last = c;
        }
        next = previous ? previous : last;
        break;
    }
    case ACT_TOOLNEXT:
        next = item->NextItem() ? item->NextItem() : parent->FirstChildItem();
        break;
    case ACT_TOOLUP:
        next = parent;
        tree->Collapse(parent->Node(), 0, 1);
        break;
    case ACT_TOOLDOWN:
        // An item without children leaves next null, and the selection stays where it is.
        if (item->FirstChildItem()) {
            tree->Expand(item->Node(), 0, 1);
            next = item->FirstChildItem();
        }
        break;
    default: {
        // tool1 .. tool10: the n-th child of the item's parent.
        int32_t n = action - ACT_TOOL1;
        // Relies on the ten tool actions having consecutive values. ACT_TOOL3 gives n = 2, two
        // steps on from the first child; if there are too few children, next ends null and nothing
        // is selected.
        next = parent->FirstChildItem();
        while (next && n-- > 0) next = next->NextItem();
        break;
    }
    }
    if (next) {
        tree->SelectItem(next->Node());
        UpdateEditorStatusLine();
    }
    return true;
}

}  // namespace editor_bar_detail

// ---- the bars ----

CZREditorBar::CZREditorBar(CWindow* parent, const TRect16& rect) : CUITemplateDialog(parent, rect, 0) {}

// The button's p1 is the command id. The base class gets the event afterwards whether or not the
// command was known.
intptr_t CZREditorBar::OnEvent(TEvent* event) {
    if (event->code == BN_CLICK) RunEditorCommand(static_cast<uint32_t>(event->p1));
    return CUITemplateDialog::OnEvent(event);
}

void CZREditorBar::OnMouse(uint32_t code, TPoint16 point) {
    using namespace editor_bar_detail;
    if (code == EV_MOUSEMOVE + EV_PARENT_OFFSET) {
        // The desktop is asked first because it can find nested or overlapping windows; a bar
        // without one searches only its own children.
        CWindow* under = m_Desktop ? m_Desktop->WindowFromPoint(point) : ChildFromPoint(point);
        auto* control = ZrCast<CUIControl>(under);
        const char* help = control && control->ContainsPoint(point) ? control->GetHelpText() : nullptr;
        if (help && *help) {
            // The raw text is cut to 511 bytes before it is looked up, so a longer key is
            // translated by its shortened form.
            std::string text(help, std::min(std::strlen(help), kHelpTextMax));
            if (CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr)
                text = table->Translate(text.c_str());
            // Mouse moves arrive in quick succession, so the help line is touched only when the
            // text differs. Both bars share the remembered text.
            if (text != g_HelpShown) {
                g_HelpShown = text;
                GetPresentation().SetHelpLine(text.c_str());
            }
        } else if (!g_HelpShown.empty()) {
            g_HelpShown.clear();
            GetPresentation().SetHelpLine("");
        }
    } else if (code == MN_LEAVE + EV_PARENT_OFFSET) {
        if (!g_HelpShown.empty()) {
            g_HelpShown.clear();
            GetPresentation().SetHelpLine("");
        }
    }
    CUITemplateDialog::OnMouse(code, point);
}

void CreateEditorBars(CWindow* desktop) {
    using namespace editor_bar_detail;
    // Comes before the null check, so calling with no desktop simply removes the bars.
    DestroyEditorBars();
    if (!desktop) return;
    const TRect16 d = desktop->Rect();
    struct {
        CUIDialog** bar;
        const char* layout;
        TRect16 rect;
    } bars[] = {
        {&g_InfoBar, kInfoBarLayout, TRect16{d.left, static_cast<int16_t>(d.bottom - kInfoBarHeight), d.right, d.bottom}},
        {&g_CmdBar, kCmdBarLayout, TRect16{d.left, d.top, d.right, static_cast<int16_t>(d.top + kCmdBarHeight)}},
    };
    for (auto& b : bars) {
        auto* bar = new CZREditorBar(desktop, b.rect);
        // A layout that fails to load is logged, and the bar is still opened and kept, so later
        // code finds both bars present.
        if (ErrName err = bar->LoadFromFile(b.layout, nullptr, nullptr, kZRUITypeTable))
            LogMessage("Could not load %s: %s", b.layout, err);
        bar->Open();
        bar->SetRect(b.rect, 1, 1);
        bar->ModifyStyle(WS_VISIBLE, 0, 1);
        *b.bar = bar;
        // The local array holds addresses of the globals, so the reference given to the bar stays
        // valid after this function returns.
        bar->SetOwnerRef(b.bar);
    }
}

void DestroyEditorBars() {
    using namespace editor_bar_detail;
    // The random map dialog is closed while the bars still exist. Either bar may already be null
    // here, which delete accepts.
    CloseRandomMapDialog();
    delete g_CmdBar;
    delete g_InfoBar;
    g_CmdBar = nullptr;
    g_InfoBar = nullptr;
    g_HelpShown.clear();
}

// The downcasts hold because CreateEditorBars stores nothing but CZREditorBar objects in these
// pointers.
CZREditorBar* EditorInfoBar() { return static_cast<CZREditorBar*>(editor_bar_detail::g_InfoBar); }
CZREditorBar* EditorCmdBar() { return static_cast<CZREditorBar*>(editor_bar_detail::g_CmdBar); }

// ---- commands ----

TPoint16 NextExplorerPlace(CWindow* desktop) {
    using namespace editor_bar_detail;
    bool taken[kExplorerSteps] = {};
    // Without a desktop the loop does not run and the answer is the first place, offset 0, 0.
    const TRect16 d = desktop ? desktop->Rect() : TRect16{0, 0, -1, -1};
    for (CWindow* w = desktop ? desktop->FirstChild() : nullptr; w; w = w->Next()) {
        if (!ZrCast<CUIAdvExplorerDlg>(w)) continue;
        // Explorers open centred and then moved by their place, so the place is the distance
        // from the centred position (measured from the desktop, every explorer would seem off
        // every step and all would open on top of each other).
        const TRect16& r = w->Rect();
        // On a desktop 1024 wide, an explorer 400 wide is centred at 312. One standing at 337 has
        // dx = 25, and with dy = 25 as well it occupies step 1.
        const int32_t left = d.left + ((int32_t{d.right} - d.left) - (int32_t{r.right} - r.left)) / 2;
        const int32_t top = d.top + ((int32_t{d.bottom} - d.top) - (int32_t{r.bottom} - r.top)) / 2;
        const int32_t dx = r.left - left, dy = r.top - top;
        // Negative distances must go before the division: -10 / 25 truncates to 0 and would
        // wrongly occupy the first step.
        if (dx < 0 || dy < 0) continue;
        const int32_t nx = dx / kExplorerStep, ny = dy / kExplorerStep;
        // Only explorers on the diagonal count, with a tolerance of one step: offsets 30 and 40
        // both give 1, while 30 and 60 give 1 and 2 and block nothing.
        if (nx == ny && nx >= 0 && nx < kExplorerSteps) taken[nx] = true;
    }
    // Takes the lowest free step, so the gap of a closed explorer is filled first. With all 64
    // taken, k stops at 64 and the offset is 1600.
    int32_t k = 0;
    while (k < kExplorerSteps && taken[k]) ++k;
    return TPoint16{static_cast<int16_t>(k * kExplorerStep), static_cast<int16_t>(k * kExplorerStep)};
}

// Cycles 1, 2, 3 and back to 1; any value outside that range also leads to 1.
int32_t NextSeason(int32_t season) { return season == 1 ? 2 : season == 2 ? 3 : 1; }

// True means the id is a known command, not that it succeeded: saving with no game open, or a
// failed season change, still returns true.
bool RunEditorCommand(uint32_t id) {
    using namespace editor_bar_detail;
    CZREditGame* game = GetEditGame();
    IZREditorHooks& hooks = GetEditorHooks();
    switch (id) {
    case kCmdZoomMapImage:
        SelectDefaultTool();
        hooks.RenderZoomMapImage(kZoomMapImageFile);
        SetEditorModified(true);
        return true;
    case kCmdRandomMap:
        hooks.OpenRandomMapDialog();
        return true;
    case kCmdMapTools:
        ToggleEditorWindows(kWndMapTools, false);
        return true;
    case kCmdZoomMap:
        // The first use creates the zoom map; later uses flip its visibility.
        if (hooks.ZoomMapWindow()) ToggleEditorWindows(kWndZoomMap, false);
        else hooks.CreateZoomMap();
        return true;
    case kCmdNewExplorer: {
        const TPoint16 at = NextExplorerPlace(Desktop());
        OpenAdvExplorerDlg(at.x, at.y);
        return true;
    }
    case kCmdProperties:
        // The selection tool's properties are those of its selection.
        if (!hooks.ShowCurrentToolProperties())
            if (auto* tool = ZrCast<CZRDefaultToolWnd>(GetCurrentTool())) tool->ShowProperties();
        return true;
    case kCmdHideShowAll:
        ToggleEditorWindows(kWndAll, true);
        return true;
    case kCmdNewScenario:
    case kCmdNewAdventure:
        // Unsaved changes are asked about first: the store emptied below belongs to them.
        if (PromptSaveChanges() == kPromptStop) return true;
        if (CZREnvironment* env = GetEnvironment()) env->Clear();
        RequestLoadGame(id == kCmdNewScenario ? kEmptyScenarioPack : kEmptyAdventurePack);
        return true;
    case kCmdOpenAdventure:
        OpenLoadDialog(kAdventurePackFolder, kPackExtension);
        return true;
    case kCmdOpenScenario:
        OpenLoadDialog(kScenarioPackFolder, kPackExtension);
        return true;
    case kCmdSave:
        if (!game) return true;
        if (game->NeedsNewName()) OpenSaveDialog(PackFolderOf(game), kPackExtension, false);
        else RequestSaveGame(game->GetPackName().c_str());
        return true;
    case kCmdSaveAs:
        OpenSaveDialog(PackFolderOf(game), kPackExtension, false);
        return true;
    case kCmdTestMap:
        if (!game) return true;
        // A game still named after one of the empty packs is saved under the temporary name before
        // testing. If that fails, the test is abandoned with a message.
        if (IsEmptyPack(game->GetPackName())) {
            if (ErrName err = game->SaveAs(kTempTestPack)) {
                LogMessage("Saving %s failed (%s)", kTempTestPack, err);
                ShowEditorMessage("Error saving scenario/adventure file");
                return true;
            }
        }
        // The test is requested only when the integrity window returns 0.
        if (hooks.RunIntegrityTestWindow() == 0) RequestTestMap();
        return true;
    case kCmdQuit:
        AskBeforeQuit();
        return true;
    case kCmdNextSeason:
        if (!game) return true;
        GetPresentation().SetCursor("wait");
        if (ErrName err = game->SetSeason(NextSeason(game->gameDesc.season))) LogMessage("Season change failed (%s)", err);
        // Reached after a failed change too, so the wait cursor does not stay behind.
        GetPresentation().SetCursor("default");
        return true;
    default:
        return false;
    }
}

// ---- windows ----

void RegisterPropertyWindow(CWindow* window) {
    auto& list = editor_bar_detail::g_PropertyWindows;
    // Null and repeated registrations are ignored; a duplicate would make cycling stick at its
    // first occurrence.
    if (window && std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

void UnregisterPropertyWindow(CWindow* window) {
    auto& list = editor_bar_detail::g_PropertyWindows;
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

const std::vector<CWindow*>& OpenPropertyWindows() { return editor_bar_detail::g_PropertyWindows; }

uint32_t EditorHiddenWindows() { return editor_bar_detail::g_Hidden; }

// With onlyHidden, just the groups put away by the hide-all toggle return; otherwise every group
// in the mask is shown. Each group shown loses its hidden bit.
void EditorRefreshWindows(uint32_t mask, bool onlyHidden) {
    using namespace editor_bar_detail;
    for (uint32_t bit : {kWndMapTools, kWndZoomMap, kWndExplorers}) {
        if (!(mask & bit)) continue;
        if (onlyHidden && !(g_Hidden & bit)) continue;
        ShowWindowOfBit(bit);
        g_Hidden &= ~bit;
    }
}

void ToggleEditorWindows(uint32_t mask, bool all) {
    using namespace editor_bar_detail;
    IZREditorHooks& hooks = GetEditorHooks();
    if (all) {
        // One hidden group in the mask is enough to make this a restore. If only the explorers are
        // marked, the call brings them back and hides nothing else, even when the map tools are
        // visible.
        if (g_Hidden & mask) {
            EditorRefreshWindows(mask, true);
            return;
        }
        // Only a visible window is hidden and marked, so one the user had closed earlier does not
        // pop up on the restore.
        if ((mask & kWndMapTools) && Visible(hooks.MapToolsDialog())) {
            Show(hooks.MapToolsDialog(), false);
            g_Hidden |= kWndMapTools;
        }
        if ((mask & kWndZoomMap) && Visible(hooks.ZoomMapWindow())) {
            Show(hooks.ZoomMapWindow(), false);
            g_Hidden |= kWndZoomMap;
        }
        if (mask & kWndExplorers) {
            ShowExplorersAndProperties(false);
            g_Hidden |= kWndExplorers;
        }
        return;
    }
    // Single toggles flip the window's real visibility and drop its bit, so that a later hide-all
    // starts from the new state. The explorer bit has no effect in this mode.
    if (mask & kWndMapTools) {
        if (CWindow* tools = hooks.MapToolsDialog()) Show(tools, !Visible(tools));
        g_Hidden &= ~kWndMapTools;
    }
    if (mask & kWndZoomMap) {
        if (CWindow* zoom = hooks.ZoomMapWindow()) Show(zoom, !Visible(zoom));
        else hooks.CreateZoomMap();
        g_Hidden &= ~kWndZoomMap;
    }
}

void CycleEditorWindows() {
    using namespace editor_bar_detail;
    // Hidden explorers and property windows come back first, so the one brought forward can be
    // seen.
    ShowExplorersAndProperties(true);
    g_Hidden &= ~kWndExplorers;
    std::vector<CWindow*> explorers;
    for (CUIAdvPropertyDlg* d : OpenPropertyDialogs()) explorers.push_back(d);
    const std::vector<CWindow*>& props = g_PropertyWindows;
    CWindow* desktop = Desktop();
    // Guards the front() calls below, which need at least one of the two lists to be non-empty.
    if ((explorers.empty() && props.empty()) || !desktop || !desktop->FirstChild()) return;
    CWindow* top = desktop->FirstChild();
    CWindow* next = nullptr;
    const auto e = std::find(explorers.begin(), explorers.end(), top);
    const auto p = std::find(props.begin(), props.end(), top);
    // The first child of the desktop is taken as the topmost window. With explorers E1, E2 and
    // property window P1, repeated calls go E1, E2, P1, E1; if something else is on top, the cycle
    // starts at the first explorer.
    if (e != explorers.end()) {
        if (e + 1 != explorers.end()) next = *(e + 1);
        else next = props.empty() ? explorers.front() : props.front();
    } else if (p != props.end()) {
        if (p + 1 != props.end()) next = *(p + 1);
        else next = explorers.empty() ? props.front() : explorers.front();
    } else {
        next = explorers.empty() ? props.front() : explorers.front();
    }
    if (next && next->Parent()) next->Parent()->BringChildToTop(next, 1);
}

// ---- view and status ----

void EditorCenterViewOnObject(CZRMapObj* object) {
    if (!object) return;
    IZREditorHooks& hooks = GetEditorHooks();
    int32_t x = 0, y = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
    if (!hooks.ObjectPosition(object, &x, &y, &h) || !hooks.ViewRect(&l, &t, &r, &b)) return;
    // Converts the map position to a view row: y is scaled by 181/256, about 0.707, and height
    // lifts it. With y = 1000 and h = 20 this is 707 - 20 = 687.
    const int32_t row = ((y * 181) >> 8) - h;
    const int32_t dx = x - (l + r) / 2;
    const int32_t dy = row - (t + b) / 2;
    l += dx, r += dx, t += dy, b += dy;
    // The left edge on a multiple of 4.
    const int32_t shift = l - (l / 4) * 4;
    l -= shift, r -= shift;
    hooks.ScrollViewTo(l, t, r, b);
}

void UpdateEditorStatusLine() {
    IZREditorHooks& hooks = GetEditorHooks();
    // An active tool writes its own status; the path of the tree's selection is the fallback, cut
    // to 511 bytes.
    if (hooks.CurrentTool()) {
        hooks.UpdateToolStatus();
        return;
    }
    CUITreeBrowser* tree = hooks.MapToolsBrowser();
    std::string path = tree ? tree->GetSelectionPath() : std::string();
    if (path.size() > 511) path.resize(511);
    SetEditorStatusText(path);
}

const std::string& EditorStatusText() { return editor_bar_detail::g_Status.text; }
void SetEditorStatusText(const std::string& text) { editor_bar_detail::g_Status.Set(text); }
void SetEditorStatusLine(CZRVisibleText* line) { editor_bar_detail::g_Status.Show(line); }
CZRVisibleText* EditorStatusLine() { return editor_bar_detail::g_Status.line; }

const std::string& EditorBrushSizeText() { return editor_bar_detail::g_BrushSize.text; }
void SetEditorBrushSizeText(const std::string& text) { editor_bar_detail::g_BrushSize.Set(text); }
void SetEditorBrushSizeLine(CZRVisibleText* line) { editor_bar_detail::g_BrushSize.Show(line); }
CZRVisibleText* EditorBrushSizeLine() { return editor_bar_detail::g_BrushSize.line; }

void SelectDefaultTool() {
    IZREditorHooks& hooks = GetEditorHooks();
    CUITreeBrowser* tree = hooks.MapToolsBrowser();
    auto* item = ZrCast<CUITreeBrowseable>(hooks.DefaultToolItem());
    // The item is selected only if this tree still holds it. The status line is refreshed either
    // way.
    if (tree && item && tree->Holds(item)) tree->SelectItem(item->Node());
    UpdateEditorStatusLine();
}

// ---- keys ----

int EditorKeyHook(TEvent* event, intptr_t* /*result*/) {
    using namespace editor_bar_detail;
    // The focus is noted here because the filter sees the press before the window under the mouse
    // can take the focus.
    if (event && (event->code == EV_LBUTTONDOWN || event->code == EV_RBUTTONDOWN || event->code == EV_MBUTTONDOWN))
        NoteFocusBeforePress();
    // Returns 1 to let an event pass and 0 once it has been handled.
    if (!event || (event->code != EV_KEYDOWN && event->code != EV_KEYUP)) return 1;
    if (MessageDialogActive() || GetEditorHooks().IntegrityWindowOpen()) return 1;
    const bool down = event->code == EV_KEYDOWN;
    const bool textFocus = HasTextFocus();
    const auto key = static_cast<uint32_t>(event->p1);
    // Looked up as a key-up even for key-downs, so a single binding serves both halves of a press.
    // The two 16-bit halves of p1 are passed separately.
    const int32_t action = GetActionTable().LookupKey(EV_KEYUP, static_cast<int32_t>(key >> 16),
                                                      static_cast<int32_t>(key & 0xFFFF), ActionModifiers(event->p2));
    // Depends on the tool actions lying in one unbroken range from ACT_TOOLPREV to ACT_TOOL10.
    const bool navigation = (action >= ACT_TOOLPREV && action <= ACT_TOOL10) || action == ACT_TOOLDEFAULT;
    if (navigation && !textFocus && !down && GetEditorHooks().MapToolsDialog()) {
        if (NavigateTools(action)) return 0;
    }
    if (action == ACT_TOGGLEWND && !textFocus) {
        const int64_t now = event->time;
        if (!down) {
            // The very first release toggles, as no press was armed before it. From then on the
            // press toggles: pressed at 1000 and released at 1200, the change stays; released at
            // 1700, 700 ms exceeds the limit and the windows flip back, so holding the key gives a
            // brief look.
            if (!g_Armed && (!g_Toggled || now - g_LastToggle > kToggleKeyMs)) ToggleEditorWindows(kWndAll, true);
            g_Armed = true;
        } else {
            if (g_Armed) {
                ToggleEditorWindows(kWndAll, true);
                g_LastToggle = now;
                g_Toggled = true;
            }
            g_Armed = false;
        }
        return 0;
    }
    // Cycling works even while a text box has the focus.
    if (action == ACT_NEXTWND && down) {
        CycleEditorWindows();
        return 0;
    }
    if (action == ACT_DELOBJECTS && !textFocus) {
        auto* desktop = ZrCast<CDesktop>(Desktop());
        // The target is the tree under the mouse pointer, not the focused one, and its selected
        // item decides what is deleted.
        auto* tree = desktop ? ZrCast<CUITreeBrowser>(desktop->WindowFromPoint(desktop->MousePos())) : nullptr;
        auto* item = tree ? ZrCast<CUIAdvBrowseable>(tree->GetSelected()) : nullptr;
        if (item) {
            IZREditorHooks& hooks = GetEditorHooks();
            const std::string& name = item->GetName();
            // Group nodes are recognised by exact, case-sensitive names. Any other item lets the
            // key pass on untouched.
            if (name == "Conversations") hooks.DeleteAllConversations(item);
            else if (name == "Sequences") hooks.DeleteAllSequences(item);
            else if (name == "notes") hooks.DeleteAllNotes(item);
            else if (name == "IHolder") hooks.DeleteAllItemHolders(item);
            else if (name == "groups") hooks.DeleteAllGroups(item);
            else return 1;
            return 0;
        }
    }
    return 1;
}

void InstallEditorKeyHook() {
    using namespace editor_bar_detail;
    CWindowSystem* ws = GetEditorUI().windowSystem;
    if (g_HookInstalled || !ws || !ws->Queue()) return;
    // A zero result counts as success; after anything else the flag stays false and a later call
    // can try again.
    if (!ws->Queue()->AddFilter(EditorKeyHook, 0)) g_HookInstalled = true;
}

void RemoveEditorKeyHook() {
    using namespace editor_bar_detail;
    CWindowSystem* ws = GetEditorUI().windowSystem;
    if (g_HookInstalled && ws && ws->Queue()) ws->Queue()->RemoveFilter(EditorKeyHook);
    // Cleared even if the queue is already gone, so the hook can be installed on a new one.
    g_HookInstalled = false;
}

void ResetEditorWindowState() {
    using namespace editor_bar_detail;
    g_Hidden = 0;
    g_Armed = false;
    g_Toggled = false;
    g_LastToggle = 0;
    // Only the stored texts are emptied and the lines stay attached. Set compares with what the
    // line itself shows, so the next text still reaches it.
    g_Status.text.clear();
    g_BrushSize.text.clear();
    g_HelpShown.clear();
}
