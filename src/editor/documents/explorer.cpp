/*
 * Opens explorer dialogs on the desktop, fills their trees and keeps the trees in step when items
 * change. The editor hooks supply the root, the map item and the branches, so the tree's contents
 * depend on which makers and builders were registered before an explorer is opened. Later changes
 * arrive as paths: each open dialog's tree is searched for the path, and the change is applied to
 * that tree's own item. The dialog class also switches between the tree with a page and the page
 * alone, and derives its size limits from the current page.
 */
#include "editor/documents/explorer.h"

#include "editor/documents/editor_hooks.h"
#include "editor/tools/edit_game.h"
#include "editor/tools/editor_bar.h"
#include "editor/tools/save_dialogs.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/desktop.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_text.h"

#include <algorithm>
#include <cstring>

const char kExplorerLayout[] = "EditorIni/AdvExplorerDlg.ini";

const char CUIAdvExplorerDlg::s_ClassName[] = "CUIAdvExplorerDlg";
void* CUIAdvExplorerDlg::IsKindOf(const char* className) {
    // Compares addresses, not letters: callers must pass the class's own s_ClassName, as an equal
    // string stored elsewhere would not match.
    if (className == s_ClassName) return this;
    return CUIAdvPropertyDlg::IsKindOf(className);
}

namespace explorer_detail {

constexpr int32_t kCascadeStart = 20;
constexpr int32_t kCascadeStep = 10;
constexpr int32_t kCascadeEnd = 70;
int32_t g_CascadeX = kCascadeStart;
int32_t g_CascadeY = kCascadeStart;
// Not owned, and not cleared when a single explorer closes, so compare it with the browsers of
// open dialogs before using it, as LastExplorerBrowser does.
CUITreeBrowser* g_LastBrowser = nullptr;

// Rectangle edges are inclusive, hence the 1 added: left 0 and right 639 make a width of 640. Code
// that sets an edge from a size subtracts it again.
int32_t Width(const TRect16& r) { return int32_t{r.right} - r.left + 1; }
int32_t Height(const TRect16& r) { return int32_t{r.bottom} - r.top + 1; }

const char* TranslateEditor(const char* key) {
    // Without a language list or main table the key itself is returned, so the caller still has
    // text to show.
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(key, "editor") : key;
}

// The controls shown beside the tree and hidden in page-area-only mode.
constexpr uint32_t kTreeSideControls[] = {0x4002, 0x4003, 0x4004, kIdTreePlace, 0x5001};

// The visible and disabled flags change together, so a hidden control is also disabled. An id the
// template lacks is skipped.
void ShowControl(CWindow* dialog, uint32_t id, bool show) {
    CWindow* c = dialog->FindChild(id);
    if (!c) return;
    if (show) c->ModifyStyle(WS_VISIBLE, WS_DISABLED, 1);
    else c->ModifyStyle(WS_DISABLED, WS_VISIBLE, 1);
}

// Each explorer's browser with the item the path names there.
template <class F> void ForEachExplorerItem(const char* path, F f) {
    // Walks a copy of the list, because the callback may open or close dialogs and so change the
    // list during the loop.
    const std::vector<CUIAdvPropertyDlg*> dialogs = OpenPropertyDialogs();
    for (CUIAdvPropertyDlg* dialog : dialogs) {
        const auto& open = OpenPropertyDialogs();
        // Looks the pointer up in the current list before touching it: a dialog closed by an
        // earlier callback is gone, though the copy still holds its address.
        if (std::find(open.begin(), open.end(), dialog) == open.end()) continue;
        CUITreeBrowser* browser = dialog->GetBrowser();
        if (!browser) continue;
        auto* item = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, path));
        if (!item) continue;
        // A callback returns true to go on to the next explorer and false to end the walk;
        // explorers without the item do not call it.
        if (!f(dialog, browser, item)) break;
    }
}

}  // namespace explorer_detail

// ---- CUIAdvExplorerDlg ----

CUIAdvExplorerDlg::CUIAdvExplorerDlg(CWindow* parent, CUIAdvPropertyPage* page, int32_t rootKind)
    : CUIAdvPropertyDlg(parent, page, rootKind) {}

intptr_t CUIAdvExplorerDlg::OnEvent(TEvent* event) {
    if (event->code == BN_CLICK && static_cast<uint32_t>(event->p1) == kIdPageAreaToggle) {
        SetPageAreaOnly(!m_PageAreaOnly);
        return 0;
    }
    return CUIAdvPropertyDlg::OnEvent(event);
}

void CUIAdvExplorerDlg::SetPage(CUIAdvPropertyPage* page) {
    // Must come before m_Page is cleared: SetPageAreaOnly does nothing without a page, so the
    // dialog would otherwise stay in page-area-only mode.
    if (!page) SetPageAreaOnly(false);
    m_Page = page;
    UpdateSizeLimits();
}

void CUIAdvExplorerDlg::SetPageAreaOnly(bool on) {
    using namespace explorer_detail;
    CWindow* area = FindChild(kIdPageArea);
    CWindow* beside = FindChild(kIdPanelPlace);
    if (!m_Page || !area || !beside || on == m_PageAreaOnly) return;
    TRect16 r = m_Rect;
    const TRect16 a = area->Rect();
    if (on) {
        // The right edge stays and the left one moves until the area is as wide as the page's
        // minimum. With an area of 700 and a minimum of 400, the left edge moves 300 to the right.
        r.left = static_cast<int16_t>(r.left + Width(a) - m_Page->MinWidth());
        // Keeps the top edge and the margin under the area. An area top of 50, a minimum height of
        // 300 and a margin of 20 give a bottom of 50 + 300 - 1 + 20 = 369.
        r.bottom = static_cast<int16_t>(a.top + m_Page->MinHeight() - 1 + (m_Rect.bottom - a.bottom));
    } else {
        // The placeholders' distance is the tree's part: the dialog widens by it to the left.
        r.left = static_cast<int16_t>(r.left + (a.left - beside->Rect().left));
    }
    for (uint32_t id : kTreeSideControls) ShowControl(this, id, !on);
    ShowControl(this, kIdPageAreaOnlyShown, on);
    // The mode is stored before UpdateSizeLimits, which chooses its formula by it. The page is
    // placed after SetRect, when the dialog already has its new size.
    m_PageAreaOnly = on;
    SetRect(r, 1, 1);
    m_Page->PlaceAt(on ? kIdPageArea : kIdPanelPlace);
    UpdateSizeLimits();
}

void CUIAdvExplorerDlg::UpdateSizeLimits() {
    using namespace explorer_detail;
    // These limits stand when there is no page or when either placeholder is missing.
    int32_t minW = 320, minH = 200, maxW = 1024, maxH = 768;
    CWindow* area = FindChild(kIdPageArea);
    CWindow* beside = FindChild(kIdPanelPlace);
    if (m_Page && area && beside) {
        if (m_PageAreaOnly) {
            // The frame is what the dialog has around the area, and it is added to each of the
            // page's limits. A dialog of 438 with an area of 400 has a frame of 38, so a page
            // minimum of 350 gives a dialog minimum of 388.
            const int32_t frameW = Width(m_Rect) - Width(area->Rect());
            const int32_t frameH = Height(m_Rect) - Height(area->Rect());
            minW = m_Page->MinWidth() + frameW;
            minH = m_Page->MinHeight() + frameH;
            maxW = m_Page->MaxWidth() + frameW;
            maxH = m_Page->MaxHeight() + frameH;
        } else {
            auto* place = ZrCast<CUIControl>(beside);
            const TAlign h = place ? place->HAlign() : TAlign{};
            const TAlign v = place ? place->VAlign() : TAlign{};
            const TRect16 placeLayout = place ? place->LayoutRect() : beside->Rect();
            // The alignment numbers are shares of the dialog's growth, of which the placeholder
            // gets size out of the sum. The formulas below turn that round. With shares 1, 3 and
            // 0, a placeholder of 300 and a page of 360, the missing 60 needs a dialog 60 * 4 / 3
            // = 80 wider than its layout. A page smaller than the placeholder gives a negative
            // change.
            const int32_t sumH = int32_t{h.before} + h.size + h.after;
            const int32_t sumV = int32_t{v.before} + v.size + v.after;
            const int32_t dialogW = Width(m_LayoutRect), dialogH = Height(m_LayoutRect);
            const int32_t placeW = Width(placeLayout), placeH = Height(placeLayout);
            // A placeholder that does not grow with the dialog: the dialog keeps its own size.
            auto limitW = [&](int32_t pageW) {
                return h.size ? (pageW - placeW) * sumH / h.size + dialogW : dialogW;
            };
            auto limitH = [&](int32_t pageH) {
                return v.size ? (pageH - placeH) * sumV / v.size + dialogH : dialogH;
            };
            minW = limitW(m_Page->MinWidth());
            maxW = limitW(m_Page->MaxWidth());
            minH = limitH(m_Page->MinHeight());
            maxH = limitH(m_Page->MaxHeight());
        }
    }
    // The limits are 16-bit, so values are held within 0 to 32000 before the cast, which could
    // otherwise wrap.
    auto clamp16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, 0, 32000)); };
    // When a page's maximum is below its minimum, the minimum wins. This also keeps the bounds in
    // order for std::clamp below, which requires the low one not to exceed the high one.
    SetSizeLimits(clamp16(minW), clamp16(minH), clamp16(std::max(minW, maxW)), clamp16(std::max(minH, maxH)));
    TRect16 r = m_Rect;
    const int32_t w = std::clamp(Width(r), int32_t{m_MinWidth}, int32_t{m_MaxWidth});
    const int32_t hgt = std::clamp(Height(r), int32_t{m_MinHeight}, int32_t{m_MaxHeight});
    // The top left corner stays, and only the right and bottom edges move to bring the present
    // size within the limits.
    r.right = static_cast<int16_t>(r.left + w - 1);
    r.bottom = static_cast<int16_t>(r.top + hgt - 1);
    if (r.right != m_Rect.right || r.bottom != m_Rect.bottom) SetRect(r, 1, 1);
}

// ---- explorers ----

std::vector<CUIAdvExplorerDlg*> OpenExplorers() {
    std::vector<CUIAdvExplorerDlg*> list;
    for (CUIAdvPropertyDlg* d : OpenPropertyDialogs())
        if (auto* e = ZrCast<CUIAdvExplorerDlg>(d)) list.push_back(e);
    return list;
}

CUITreeBrowser* LastExplorerBrowser() {
    // The global follows the explorer: once it closed, there is none.
    for (CUIAdvPropertyDlg* d : OpenPropertyDialogs())
        if (d->GetBrowser() == explorer_detail::g_LastBrowser) return explorer_detail::g_LastBrowser;
    return nullptr;
}

CUIAdvExplorerDlg* CreateAdvExplorer(int32_t x, int32_t y, const char* iniPath, int32_t kind) {
    CWindow* desktop = GetEditorUI().desktop;
    if (!desktop) return nullptr;
    CUIAdvBrowseable* root = GetEditorHooks().MakeRootItem(kind);
    // Without a registered root maker, or when it returns null, a plain root with a fixed title is
    // used, so the tree always has a root to hang branches on.
    if (!root) root = new CUIAdvBrowseable(kind == 0 ? "Adventure" : "Scenario", "", nullptr);
    RegisterTreeItem(root);
    auto* dialog = new CUIAdvExplorerDlg(desktop, nullptr, kind);
    CUITreeBrowser* browser = nullptr;
    const TRect16 rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + kExplorerWidth),
                       static_cast<int16_t>(y + kExplorerHeight)};
    CreateTreeBrowser(dialog, rect, &browser, iniPath, root);
    dialog->SetBrowser(browser);
    // The browser stays null if the template produced none. The dialog is still returned then, so
    // callers must check GetBrowser.
    if (browser) FillExplorerTree(browser, kind);
    explorer_detail::g_LastBrowser = browser;
    dialog->UpdateSizeLimits();
    return dialog;
}

void ResetExplorerCascade() {
    explorer_detail::g_CascadeX = explorer_detail::kCascadeStart;
    explorer_detail::g_CascadeY = explorer_detail::kCascadeStart;
}

CUIAdvExplorerDlg* OpenAdvExplorerDlg(int32_t x, int32_t y) {
    using namespace explorer_detail;
    CWindow* desktop = GetEditorUI().desktop;
    if (!desktop) return nullptr;
    EditorRefreshWindows(7, true);
    // Only both values at -1 ask for the cascade; (-1, 0) is an ordinary offset one to the left of
    // the centre.
    if (x == -1 && y == -1) {
        x = g_CascadeX;
        y = g_CascadeY;
        g_CascadeX += kCascadeStep;
        g_CascadeY += kCascadeStep;
        if (g_CascadeX >= kCascadeEnd) g_CascadeX = kCascadeStart;
        if (g_CascadeY >= kCascadeEnd) g_CascadeY = kCascadeStart;
    }
    CZREditGame* game = GetEditGame();
    // With no edit game running, the explorer is made as a scenario, and the caption has no pack
    // name in front.
    const bool adventure = game && game->adventure;
    CUIAdvExplorerDlg* dialog = CreateAdvExplorer(x, y, kExplorerLayout, adventure ? 0 : 1);
    if (!dialog) return nullptr;
    if (auto* caption = dialog->GetControlAs<CUITextW>(kIdExplorerCaption)) {
        std::string name = game ? game->GetPackName() : std::string();
        const size_t slash = name.find_last_of('/');
        // Only the last part of the pack name is shown: "Packs/Forest" becomes "Forest -
        // Scenario". The whole caption, suffix included, is then the key to translate.
        if (slash != std::string::npos) name.erase(0, slash + 1);
        name += adventure ? " - Adventure" : " - Scenario";
        caption->SetText(TranslateEditor(name.c_str()), 1);
    }
    // Centred on the desktop, then moved by (x, y).
    const TRect16 d = desktop->Rect();
    const TRect16 r = dialog->Rect();
    // On a desktop 1024 wide from 0, a dialog 724 wide is centred at (1024 - 724) / 2 = 150, and
    // an x of 20 puts it at 170. The size is read back from the dialog, since the limits may have
    // changed it on creation.
    const int32_t left = d.left + (Width(d) - Width(r)) / 2 + x;
    const int32_t top = d.top + (Height(d) - Height(r)) / 2 + y;
    dialog->SetRect(OffsetRect16(r, left - r.left, top - r.top), 1, 1);
    dialog->Invalidate(nullptr, 0);
    return dialog;
}

// Closes every open property dialog, not only explorers. It walks a copy and checks the current
// list each time, so a dialog that went along with an earlier one is not deleted twice. Deferred
// deletes are flushed once all dialogs are gone.
void CloseAllAdvExplorers() {
    const std::vector<CUIAdvPropertyDlg*> dialogs = OpenPropertyDialogs();
    for (CUIAdvPropertyDlg* d : dialogs) {
        const auto& open = OpenPropertyDialogs();
        if (std::find(open.begin(), open.end(), d) != open.end()) delete d;
    }
    explorer_detail::g_LastBrowser = nullptr;
    FlushDeferredDeletes();
}

// Like HideAllAdvExplorers, this reaches every open property dialog, whether or not it is an
// explorer.
void ShowAllAdvExplorers() {
    for (CUIAdvPropertyDlg* d : OpenPropertyDialogs()) d->ModifyStyle(WS_VISIBLE, 0, 1);
}

void HideAllAdvExplorers() {
    for (CUIAdvPropertyDlg* d : OpenPropertyDialogs()) d->ModifyStyle(0, WS_VISIBLE, 1);
}

// ---- paths ----

CBrowseable* FindBrowseableByPath(CUITreeBrowser* browser, const char* path) {
    if (!browser) return nullptr;
    auto* item = ZrCast<CUITreeBrowseable>(browser->GetRoot());
    if (!item || !path || !*path) return item;
    std::string_view rest(path);
    while (item) {
        const size_t slash = rest.find('/');
        // Goes down one key each round: "CurMap/groups/12" looks for "CurMap" under the root,
        // "groups" under that and then "12", where no slash is left and the result is returned. A
        // missing key on the way makes the item null and ends the loop.
        item = browser->FindChildByKey(item, rest.substr(0, slash));
        if (slash == std::string_view::npos) return item;
        rest.remove_prefix(slash + 1);
    }
    return nullptr;
}

void AddItemByPath(const char* path, const TItemFactory& factory, int32_t where) {
    if (!factory) return;
    explorer_detail::ForEachExplorerItem(path, [&](CUIAdvPropertyDlg*, CUITreeBrowser* browser, CUITreeBrowseable* parent) {
        // The factory runs once for each explorer, because every tree needs an item of its own; it
        // must not hand out the same object twice.
        CUIAdvBrowseable* item = RegisterTreeItem(factory(ZrCast<CUIAdvBrowseable>(parent)));
        if (!item) return true;
        CUITreeBrowseable* last = parent->FirstChildItem();
        while (last && last->NextItem()) last = last->NextItem();
        if (where == kPathAddLast) {
            // Before-last keeps a closing entry at the end: with children A, B and New, the item
            // goes between B and New. With one child or none, it falls through to adding first,
            // which for one child is the same place. Any other value of where also adds first.
            browser->AddItem(item, parent, kAddLastChild);
        } else if (where == kPathAddBeforeLast && last && last != parent->FirstChildItem()) {
            browser->AddItem(item, last, kAddBefore);
        } else {
            browser->AddItem(item, parent, kAddFirstChild);
        }
        SetEditorModified(true);
        return true;
    });
}

void RemoveItemByPath(const char* path, bool selectParent) {
    explorer_detail::ForEachExplorerItem(path, [&](CUIAdvPropertyDlg*, CUITreeBrowser* browser, CUITreeBrowseable* item) {
        // The selection moves off the item before it is removed. With children a, b and c,
        // removing b selects a, and removing a selects the parent, as selectParent does in every
        // case. Without a parent the selection is not moved.
        if (browser->GetSelected() == item) {
            CUITreeBrowseable* parent = item->ParentItem();
            CUITreeBrowseable* other = parent;
            if (!selectParent && parent) {
                CUITreeBrowseable* previous = nullptr;
                for (CUITreeBrowseable* c = parent->FirstChildItem(); c && c != item; c = c->NextItem()) previous = c;
                if (previous) other = previous;
            }
            if (other) browser->SelectItem(other->Node());
        }
        browser->RemoveItem(item);
        SetEditorModified(true);
        return true;
    });
}

void RenameItemByPath(const char* path, const char* text) {
    explorer_detail::ForEachExplorerItem(path, [&](CUIAdvPropertyDlg*, CUITreeBrowser* browser, CUITreeBrowseable* item) {
        // An item without a name has its text as its key, so after this call it is found only
        // under the new text.
        item->SetText(text);
        // The new text may be wider or narrower than the old, so the browser's stored widest row
        // has to be worked out again.
        browser->RecomputeWidest();
        browser->Invalidate(nullptr, 0);
        SetEditorModified(true);
        return true;
    });
}

void UpdateItemByPath(const char* path, const TItemUpdater& updater) {
    if (!updater) return;
    explorer_detail::ForEachExplorerItem(path, [&](CUIAdvPropertyDlg*, CUITreeBrowser* browser, CUITreeBrowseable* item) {
        // The updater's result decides whether later explorers are visited; this one is repainted
        // either way. Unlike adding, removing or renaming, an update does not mark the document
        // modified, so an updater that changes data must do so itself.
        const bool more = updater(ZrCast<CUIAdvBrowseable>(item));
        browser->Invalidate(nullptr, 0);
        return more;
    });
}

void SortChildrenByPath(const char* path, bool keepLast) {
    explorer_detail::ForEachExplorerItem(path, [&](CUIAdvPropertyDlg* dialog, CUITreeBrowser* browser, CUITreeBrowseable* item) {
        // Only explorers are sorted; other property dialogs keep their order.
        if (ZrCast<CUIAdvExplorerDlg>(dialog)) browser->SortChildren(item, keepLast);
        return true;
    });
}

void ShowItemInExplorer(const char* path) {
    bool shown = false;
    explorer_detail::ForEachExplorerItem(path, [&](CUIAdvPropertyDlg* dialog, CUITreeBrowser* browser, CUITreeBrowseable* item) {
        // Looks for an explorer that already has the item selected, brings it to the front and
        // stops there. An explorer that has the item but another selection is left as it is, and a
        // new one is opened below.
        if (browser->GetSelected() != item) return true;
        if (dialog->Parent()) dialog->Parent()->BringChildToTop(dialog, 1);
        shown = true;
        return false;
    });
    if (shown) return;
    CUIAdvExplorerDlg* dialog = OpenAdvExplorerDlg(-1, -1);
    CUITreeBrowser* browser = dialog ? dialog->GetBrowser() : nullptr;
    // A failed open leaves the browser null, for which the search returns null, so the check below
    // covers that case too.
    auto* item = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, path));
    if (!item) return;
    browser->MakeVisible(item);
    browser->SelectItem(item->Node());
}

std::string MakeHandlePath(const char* branch, uint32_t handle) {
    // The handle is written as a signed number: 0xFFFFFFFF under "groups" gives "groups/-1". Tree
    // items must be named in the same form to be found.
    return std::string(branch ? branch : "") + "/" + std::to_string(static_cast<int32_t>(handle));
}

void RemoveItemByHandle(const char* branch, uint32_t handle, bool selectParent) {
    RemoveItemByPath(MakeHandlePath(branch, handle).c_str(), selectParent);
}

void RenameItemByHandle(const char* branch, uint32_t handle, const char* text) {
    RenameItemByPath(MakeHandlePath(branch, handle).c_str(), text);
}

void RemoveChildrenByPath(const char* path, bool keepLast) {
    for (CUIAdvExplorerDlg* dialog : OpenExplorers()) {
        CUITreeBrowser* browser = dialog->GetBrowser();
        auto* item = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(browser, path));
        if (!item) continue;
        // The children are collected first, because removing one while following NextItem would
        // break the walk.
        std::vector<CUITreeBrowseable*> children;
        for (CUITreeBrowseable* c = item->FirstChildItem(); c; c = c->NextItem()) children.push_back(c);
        if (keepLast && !children.empty()) children.pop_back();
        for (CUITreeBrowseable* c : children) {
            // A selected child passes the selection to its parent before it goes, so the browser
            // is not left pointing at a removed item.
            if (browser->GetSelected() == c) browser->SelectItem(item->Node());
            RemoveSubtree(browser, c);
        }
    }
}

void RemoveSubtree(CUITreeBrowser* browser, CBrowseable* item) {
    auto* it = ZrCast<CUITreeBrowseable>(item);
    if (!browser || !it) return;
    // Deepest first, without recursion: collect in pre-order, remove in reverse.
    std::vector<CUITreeBrowseable*> order;
    // A parent always enters the order before its descendants. For A with children B and C, and D
    // under B, the order is A, C, B, D, so the removal runs D, B, C, A.
    std::vector<CUITreeBrowseable*> pending{it};
    while (!pending.empty()) {
        CUITreeBrowseable* cur = pending.back();
        pending.pop_back();
        order.push_back(cur);
        for (CUITreeBrowseable* c = cur->FirstChildItem(); c; c = c->NextItem()) pending.push_back(c);
    }
    for (auto i = order.rbegin(); i != order.rend(); ++i) browser->RemoveItem(*i);
}

// Takes the first child anew each round; the loop ends because RemoveSubtree removes the child
// itself as well as what is below it.
void ClearBrowser(CUITreeBrowser* browser) {
    auto* root = browser ? ZrCast<CUITreeBrowseable>(browser->GetRoot()) : nullptr;
    if (!root) return;
    while (CUITreeBrowseable* c = root->FirstChildItem()) RemoveSubtree(browser, c);
}

void FillExplorerTree(CUITreeBrowser* browser, int32_t kind) {
    auto* root = browser ? ZrCast<CUIAdvBrowseable>(browser->GetRoot()) : nullptr;
    if (!root) return;
    IZREditorHooks& hooks = GetEditorHooks();
    hooks.BuildBranch(TExplorerBranch::ItemTypes, browser, root);
    // Only an adventure asks the hook for its map item. The plain item used otherwise is named
    // "CurMap", the key that paths such as "CurMap/groups" start with and by which DeleteAllNotes
    // knows the map's notes.
    CUIAdvBrowseable* map = kind == 0 ? hooks.MakeCurrentMapItem() : nullptr;
    if (!map) map = new CUIAdvBrowseable("Map", "", "CurMap");
    RegisterTreeItem(map);
    // Added as the first child, the map stands above the item types built before it. It has to be
    // in the tree before its own branches are built under it.
    browser->AddItem(map, root, kAddFirstChild);
    for (TExplorerBranch b : {TExplorerBranch::MapNotes, TExplorerBranch::MapConversations,
                              TExplorerBranch::MapSequences, TExplorerBranch::Groups, TExplorerBranch::NamedUnits,
                              TExplorerBranch::Settlements, TExplorerBranch::ItemsLocator,
                              TExplorerBranch::ItemHolders, TExplorerBranch::Areas})
        hooks.BuildBranch(b, browser, map);
    hooks.BuildBranch(TExplorerBranch::PlayersDiplomacy, browser, root);
    hooks.BuildBranch(TExplorerBranch::Players, browser, root);
    // A scenario gets no game-wide notes, conversations or sequences, only those of its map.
    if (kind == 0) {
        for (TExplorerBranch b : {TExplorerBranch::GameNotes, TExplorerBranch::GameConversations,
                                  TExplorerBranch::GameSequences})
            hooks.BuildBranch(b, browser, root);
    }
    browser->Expand(root->Node(), 0, 0);
    browser->MakeVisible(map);
    // A map item without branches (none built yet) stays a plain row without an arrow.
    if (map->FirstChildItem()) browser->Expand(map->Node(), 0, 1);
}

// ---- hooks ----

namespace explorer_detail {
IZREditorHooks g_DefaultHooks;
IZREditorHooks* g_Hooks = nullptr;
constexpr size_t kBranchCount = static_cast<size_t>(TExplorerBranch::GameSequences) + 1;
TBranchBuilder g_BranchBuilders[kBranchCount] = {};
TRootItemMaker g_RootItemMaker = nullptr;
TMapItemMaker g_MapItemMaker = nullptr;
}  // namespace explorer_detail

void IZREditorHooks::BuildBranch(TExplorerBranch branch, CUITreeBrowser* browser, CUIAdvBrowseable* parent) {
    const size_t i = static_cast<size_t>(branch);
    // A branch without a registered builder is left out of the tree without any error.
    if (i < explorer_detail::kBranchCount && explorer_detail::g_BranchBuilders[i])
        explorer_detail::g_BranchBuilders[i](browser, parent);
}

CUIAdvBrowseable* IZREditorHooks::MakeRootItem(int32_t kind) {
    return explorer_detail::g_RootItemMaker ? explorer_detail::g_RootItemMaker(kind) : nullptr;
}

CUIAdvBrowseable* IZREditorHooks::MakeCurrentMapItem() {
    return explorer_detail::g_MapItemMaker ? explorer_detail::g_MapItemMaker() : nullptr;
}

void SetBranchBuilder(TExplorerBranch branch, TBranchBuilder builder) {
    const size_t i = static_cast<size_t>(branch);
    // A later builder replaces the earlier one and null removes it; trees already filled do not
    // change.
    if (i < explorer_detail::kBranchCount) explorer_detail::g_BranchBuilders[i] = builder;
}

void SetRootItemMaker(TRootItemMaker maker) { explorer_detail::g_RootItemMaker = maker; }

void SetCurrentMapItemMaker(TMapItemMaker maker) { explorer_detail::g_MapItemMaker = maker; }

IZREditorHooks& GetEditorHooks() {
    return explorer_detail::g_Hooks ? *explorer_detail::g_Hooks : explorer_detail::g_DefaultHooks;
}

// The object is not owned and must outlive its use here; null brings the default hooks back.
void SetEditorHooks(IZREditorHooks* hooks) { explorer_detail::g_Hooks = hooks; }
