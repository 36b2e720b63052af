/*
 * Copies the place, fold, selection and keyboard focus of the editor's windows into one
 * process-wide record, and later applies that record to the windows that exist then. A save
 * rewrites the record from the live windows, while a restore only reads it. Between them, a mark
 * set by MarkEditorLayoutForRestore makes the next RestorePendingEditorLayout call restore once.
 * The save and the log line both take the focus from KeptFocus, which can fall back on a control
 * noted before a mouse press.
 */
#include "editor/tools/editor_layout.h"

#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/map_tools_dlg.h"
#include "editor/tools/save_dialogs.h"
#include "engine/core/log.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_text.h"
#include "view/minimap.h"

#include <cstdio>

namespace editor_layout_detail {

TKeptEditorLayout g_Kept;
bool g_RestorePending = false;
// Only compared with the windows of the open explorers, never followed by itself: it may be gone.
const CWindow* g_FocusBeforePress = nullptr;

bool Visible(const CWindow* w) { return w && w->HasStyle(WS_VISIBLE); }

// A window counts as inside itself, so callers that want a control of an explorer also test that
// it is not the explorer.
bool IsInside(const CWindow* w, const CWindow* ancestor) {
    for (; w; w = w->Parent())
        if (w == ancestor) return true;
    return false;
}

// The first window with the id below `root`, depth first.
CWindow* FindDescendant(CWindow* root, uint32_t id) {
    for (CWindow* c = root ? root->FirstChild() : nullptr; c; c = c->Next()) {
        if (c->GetId() == id) return c;
        if (CWindow* below = FindDescendant(c, id)) return below;
    }
    return nullptr;
}

// The keys of the selected item and its parents, the root left out; none without a selection.
std::optional<std::string> SelectedPath(CUITreeBrowser* browser) {
    auto* item = browser ? ZrCast<CUITreeBrowseable>(browser->GetSelected()) : nullptr;
    if (!item) return std::nullopt;
    std::string path;
    // Each parent's key goes in front: "12", then "groups/12", then "CurMap/groups/12". The item
    // without a parent ends the walk, so a selected root gives an empty path, which differs from
    // no selection.
    for (; item && item->ParentItem(); item = item->ParentItem())
        path = path.empty() ? std::string(item->GetKey()) : std::string(item->GetKey()) + "/" + path;
    return path;
}

CDesktop* Desktop() { return ZrCast<CDesktop>(GetEditorUI().desktop); }

// The open explorer that holds the window, or null.
CUIAdvExplorerDlg* ExplorerOf(const CWindow* w) {
    if (!w) return nullptr;
    for (CUIAdvExplorerDlg* e : OpenExplorers())
        if (w != e && IsInside(w, e)) return e;
    return nullptr;
}

// The window among the explorers' descendants that is `wanted`, found without following it.
CWindow* FindLiving(CWindow* root, const CWindow* wanted) {
    // Only addresses are compared, so `wanted` may point to a deleted window; the pointer returned
    // comes from the live tree.
    for (CWindow* c = root ? root->FirstChild() : nullptr; c; c = c->Next()) {
        if (c == wanted) return c;
        if (CWindow* below = FindLiving(c, wanted)) return below;
    }
    return nullptr;
}

// The focus that a save keeps for the explorers (see the header).
CWindow* KeptFocus() {
    CDesktop* desktop = Desktop();
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    if (ExplorerOf(focus)) return focus;
    // No focus counts as taken. Otherwise the walk climbs the parents, because the focus may be on
    // a button inside a bar or message box. Focus in the map tools dialog is not taken and is
    // returned as it is, so no explorer gets a focus id.
    bool taken = !focus;
    for (CWindow* w = focus; w && !taken; w = w->Parent())
        taken = w == EditorCmdBar() || w == EditorInfoBar() || ZrCast<CUIMessageDialog>(w);
    if (!taken || !g_FocusBeforePress) return focus;
    for (CUIAdvExplorerDlg* e : OpenExplorers())
        if (CWindow* living = FindLiving(e, g_FocusBeforePress)) return living;
    return focus;
}

std::string RectText(const TRect16& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

}  // namespace editor_layout_detail

const TKeptEditorLayout& KeptEditorLayout() { return editor_layout_detail::g_Kept; }

void ResetKeptEditorLayout() {
    // The mark must go with the record: a default record is not neutral, since restoring it
    // deletes an open zoom map.
    editor_layout_detail::g_Kept = TKeptEditorLayout();
    editor_layout_detail::g_FocusBeforePress = nullptr;
    editor_layout_detail::g_RestorePending = false;
}

std::string DescribeEditorWindows() {
    using namespace editor_layout_detail;
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (CZRMapToolsDlg* tools = GetMapToolsDialog())
        add("tools " + RectText(tools->Rect()) + (tools->IsCollapsed() ? " folded" : "") +
            (Visible(tools) ? " shown" : " hidden"));
    if (CWindow* zoom = GetEditorHooks().ZoomMapWindow()) add("zoom map " + RectText(zoom->Rect()));
    CWindow* focus = KeptFocus();
    for (CUIAdvExplorerDlg* e : OpenExplorers()) {
        const std::optional<std::string> path = SelectedPath(e->GetBrowser());
        std::string part = "explorer " + RectText(e->Rect()) + (path ? " '" + *path + "'" : " no selection");
        // Focus on the explorer window itself names no control and is left out.
        if (focus && focus != e && IsInside(focus, e)) {
            char id[16];
            std::snprintf(id, sizeof id, "0x%X", focus->GetId());
            part += std::string(" focus ") + id;
            if (auto* t = ZrCast<CUITextW>(focus)) part += " caret " + std::to_string(t->Cursor());
        }
        add(part);
    }
    return text;
}

void SaveEditorLayout() {
    using namespace editor_layout_detail;
    // Must run before anything is read: a dialog hidden only by the toggle would otherwise be kept
    // as hidden and stay so after the restore. One closed by its own button is still hidden here
    // and is kept that way.
    EditorRefreshWindows(kWndAll, true);
    IZREditorHooks& hooks = GetEditorHooks();
    TKeptEditorLayout& k = g_Kept;

    CWindow* zoom = hooks.ZoomMapWindow();
    // Without a zoom map the older rectangle and size stay in the record, but a restore reads them
    // only when this is true.
    k.zoomMap = zoom != nullptr;
    if (zoom) {
        k.zoomRect = zoom->Rect();
        auto* minimap = dynamic_cast<CZRMiniMap*>(zoom);
        k.zoomBig = minimap && minimap->IsBig();
    }

    if (CZRMapToolsDlg* tools = GetMapToolsDialog()) {
        k.tools = true;
        k.toolsRect = tools->Rect();
        k.toolsCollapsed = tools->IsCollapsed();
        // The rectangle of a folded dialog no longer tells its open height, so that is kept apart:
        // top 100 and bottom 650 before folding give 550.
        k.toolsExpandedHeight = tools->ExpandedHeight();
        k.toolsShown = Visible(tools);
    } else {
        k.tools = false;
    }

    // The record outlives each save, so the earlier explorers would otherwise be kept twice.
    k.explorers.clear();
    CWindow* focus = KeptFocus();
    for (CUIAdvExplorerDlg* e : OpenExplorers()) {
        TKeptExplorer r;
        r.rect = e->Rect();
        r.path = SelectedPath(e->GetBrowser());
        if (focus && focus != e && IsInside(focus, e)) {
            // The field is wider than a 32-bit id, which leaves -1 free to mean none.
            r.focusId = focus->GetId();
            if (auto* text = ZrCast<CUITextW>(focus)) r.caret = text->Cursor();
        }
        k.explorers.push_back(std::move(r));
    }
    LogMessage("Editor layout kept: %s", DescribeEditorWindows().c_str());
}

void RestoreEditorLayout() {
    using namespace editor_layout_detail;
    const TKeptEditorLayout& k = g_Kept;
    IZREditorHooks& hooks = GetEditorHooks();

    // A zoom map that was open comes back (the new edit opens none by itself); one that was not
    // goes.
    if (k.zoomMap && !hooks.ZoomMapWindow()) hooks.CreateZoomMap();
    if (CWindow* zoom = hooks.ZoomMapWindow()) {
        if (k.zoomMap) {
            // The size mode is set first so that the kept rectangle has the last word.
            if (auto* minimap = dynamic_cast<CZRMiniMap*>(zoom)) minimap->SetBig(k.zoomBig);
            zoom->SetRect(k.zoomRect, 1, 1);
        } else {
            delete zoom;
        }
    }

    if (CZRMapToolsDlg* tools = GetMapToolsDialog(); tools && k.tools) {
        if (k.toolsCollapsed) {
            tools->Collapse();
            // Collapse takes the open height from the new dialog's own size, so the kept height
            // has to replace it afterwards.
            tools->SetExpandedHeight(k.toolsExpandedHeight);
        }
        tools->SetRect(k.toolsRect, 1, 1);
        // The second argument names the style bits to clear, here hiding the dialog.
        if (!k.toolsShown) tools->ModifyStyle(0, WS_VISIBLE, 1);
    }

    for (const TKeptExplorer& r : k.explorers) {
        // Explorers are added to those already open: restoring three kept ones over three open
        // ones leaves six. The caller closes the old ones first.
        CUIAdvExplorerDlg* e = OpenAdvExplorerDlg(r.rect.left, r.rect.top);
        if (!e) break;
        e->SetRect(r.rect, 1, 1);
        CUITreeBrowser* browser = e->GetBrowser();
        if (browser && r.path) {
            if (auto* item = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, r.path->c_str()))) {
                browser->MakeVisible(item);
                browser->Expand(item->Node(), 0, 1);
                browser->SelectItem(item->Node());
            }
        }
        // Comes after the selection, because the control can belong to the page that the selected
        // item brings up. If no control has the id, the focus stays where it is.
        if (r.focusId >= 0) {
            CWindow* control = FindDescendant(e, static_cast<uint32_t>(r.focusId));
            if (CDesktop* desktop = Desktop(); desktop && control) {
                desktop->SetFocus(control);
                if (auto* text = ZrCast<CUITextW>(control); text && r.caret >= 0) text->SetCursor(r.caret, 1, 0);
            }
        }
    }
    // The windows changed places over a desktop that the game before drew on: each is drawn
    // again whole, its children with it.
    if (CWindow* desktop = GetEditorUI().desktop) desktop->Invalidate(nullptr, 1);
    if (CZRMapToolsDlg* tools = GetMapToolsDialog()) tools->Invalidate(nullptr, 0);
    for (CUIAdvExplorerDlg* e : OpenExplorers()) e->Invalidate(nullptr, 0);
    LogMessage("Editor layout restored: %s", DescribeEditorWindows().c_str());
}

void NoteFocusBeforePress() {
    using namespace editor_layout_detail;
    CDesktop* desktop = Desktop();
    CWindow* focus = desktop ? desktop->GetFocus() : nullptr;
    // Focus elsewhere leaves the earlier note alone, so a second press, such as one in a message
    // box, does not lose the explorer's control.
    if (ExplorerOf(focus)) g_FocusBeforePress = focus;
}

void MarkEditorLayoutForRestore() { editor_layout_detail::g_RestorePending = true; }

bool RestorePendingEditorLayout() {
    if (!editor_layout_detail::g_RestorePending) return false;
    // Cleared before the restore, so a call made during it returns false.
    editor_layout_detail::g_RestorePending = false;
    RestoreEditorLayout();
    return true;
}
