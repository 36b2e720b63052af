#include "editor/documents/tree_browser.h"

#include "editor/documents/editor_hooks.h"
#include "editor/tools/editor_bar.h"
#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/rl_cache.h"
#include "ingame/interface_wnd.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

const char kTreeArrowsImage[] = "EditorRes/TreeArrows.bmp";
const char kTreeFont[] = "fonts/tahoma13b.apf";
const char kTreeTextContext[] = "editortree";

ZR_IMPLEMENT_CLASS(CBrowseable, CObject, "CBrowseable")
ZR_IMPLEMENT_CLASS(CUITreeBrowseable, CBrowseable, "CUITreeBrowseable")
ZR_IMPLEMENT_CLASS(CBrowser, CObject, "CBrowser")

const char CUITreeBrowser::s_ClassName[] = "CUITreeBrowser";
void* CUITreeBrowser::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    if (void* p = CCommonTreeBox::IsKindOf(className)) return p;
    return CBrowser::IsKindOf(className);
}

// The panel has no name of its own: it answers as the dialog it is, and to its own identity.
const char CUIPanelDlg::s_ClassName[] = "CUIPanelDlg";
void* CUIPanelDlg::IsKindOf(const char* className) {
    if (className == s_ClassName) return this;
    return CUITemplateDialog::IsKindOf(className);
}

const TUITypeEntry* EditorTemplateTypes() { return kZRUITypeTable; }

namespace tree_browser_detail {

std::vector<CBrowseable*> g_Registry;
uint64_t g_Generation = 1;
std::vector<CWindow*> g_Deferred;

std::unique_ptr<char[]> CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), text, n + 1);
    return copy;
}

const char* TranslateTree(const char* text) {
    CTextTable* table = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return table ? table->Translate(text, kTreeTextContext) : text;
}

int32_t WeightSum(const TAlign& a) {
    const int32_t sum = int32_t{a.before} + a.size + a.after;
    return sum ? sum : 1;
}

// The 1-based position of `child` among the children of `parent` (the top-level list for a
// null parent), 0 when it is not there.
uint32_t PositionOf(const TTreeItem* first, const TTreeItem* child) {
    uint32_t n = 1;
    for (const TTreeItem* c = first; c; c = c->next, ++n)
        if (c == child) return n;
    return 0;
}

// A blank strip of two 8 x 8 frames for a tree whose arrows picture is missing: the tree still
// works, its rows only show no arrows.
CBitmap* BlankArrows() {
    auto* bitmap = new CBitmap;
    if (bitmap->Create(16, 8, PIXEL_555, nullptr, 1)) {
        delete bitmap;
        return nullptr;
    }
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) bitmap->SetPixel(x, y, 0);
    return bitmap;
}

}  // namespace tree_browser_detail

// ---- CBrowseable ----

bool CBrowseable::GetIndexPath(TIndexPath* path, const CBrowseable* child) const {
    // An item outside any tree: only the end mark.
    if (!child) path->push_back(0);
    return true;
}

CBrowseable* CBrowseable::FindByIndexPath(const uint32_t* /*path*/, size_t /*count*/, bool /*populate*/) {
    return nullptr;
}

// ---- CUITreeBrowseable ----

CUITreeBrowseable::CUITreeBrowseable(const char* text, CBitmap* image, CBrowser* owner, uint32_t dataWord,
                                     bool translate)
    : m_Owner(owner) {
    using namespace tree_browser_detail;
    m_Node.item = this;
    m_Node.user1 = dataWord;
    m_Node.icon = image;
    m_Text = CopyText(text && translate ? TranslateTree(text) : text);
    m_Node.text = m_Text.get();
}

CUITreeBrowseable::~CUITreeBrowseable() {
    TreeItemsChanged();
    m_Node.text = nullptr;
}

void CUITreeBrowseable::SetText(const char* text) {
    TreeItemsChanged();
    m_Text = tree_browser_detail::CopyText(text);
    m_Node.text = m_Text.get();
}

// The parent is asked first with this item as its child, so the path comes out from the top
// down: each level writes its child's position, the item asked for writes the end mark.
bool CUITreeBrowseable::GetIndexPath(TIndexPath* path, const CBrowseable* child) const {
    if (CUITreeBrowseable* parent = ParentItem()) {
        if (parent->GetIndexPath(path, this)) return true;
    } else {
        // A top-level item: its own place among the top-level items.
        const TTreeItem* first = &m_Node;
        // The top-level list starts at the browser's root; the first one is found from the
        // browser when there is one.
        if (auto* browser = ZrCast<CUITreeBrowser>(m_Owner)) first = browser->Roots();
        const uint32_t n = tree_browser_detail::PositionOf(first, &m_Node);
        if (!n) return true;  // not in the browser's list: nothing more to say
        path->push_back(n);
    }
    if (!child) {
        path->push_back(0);
        return true;
    }
    const auto* c = ZrCast<CUITreeBrowseable>(const_cast<CBrowseable*>(child));
    const uint32_t n = c ? tree_browser_detail::PositionOf(m_Node.firstChild, c->Node()) : 0;
    if (n) path->push_back(n);
    return false;
}

CBrowseable* CUITreeBrowseable::FindByIndexPath(const uint32_t* path, size_t count, bool populate) {
    if (!count || path[0] == 0) return this;
    if (populate && !m_Node.firstChild) OnExpand();
    TTreeItem* c = m_Node.firstChild;
    for (uint32_t i = 1; c && i < path[0]; ++i) c = c->next;
    CUITreeBrowseable* child = FromNode(c);
    return child ? child->FindByIndexPath(path + 1, count - 1, populate) : nullptr;
}

// ---- CUIPanelBrowseable ----

CUIPanelBrowseable::CUIPanelBrowseable(const char* text, const char* iniPath, bool translate)
    : CUITreeBrowseable(text, nullptr, nullptr, 0, translate), m_IniPath(iniPath ? iniPath : "") {}

CUIPanelBrowseable::~CUIPanelBrowseable() {
    if (m_Panel) {
        CUIPanelDlg* panel = m_Panel;
        m_Panel = nullptr;
        panel->Retire();
        DeferWindowDelete(panel);
    }
}

CUIDialog* CUIPanelBrowseable::HolderDialog() const {
    auto* browser = ZrCast<CUITreeBrowser>(GetBrowser());
    return browser ? ZrCast<CUIDialog>(browser->Parent()) : nullptr;
}

void CUIPanelBrowseable::ShowPanel() {
    CUIDialog* holder = HolderDialog();
    if (!holder || m_IniPath.empty()) return;
    HidePanel();
    auto* panel = new CUIPanelDlg(holder, this, kIdPanelPlace);
    if (ErrName err = panel->LoadFromFile(m_IniPath.c_str(), nullptr, nullptr, EditorTemplateTypes()))
        LogMessage("Could not load %s: %s", m_IniPath.c_str(), err);
    m_Panel = panel;
    if (ErrName err = panel->OpenPanel()) LogMessage("Could not place %s: %s", m_IniPath.c_str(), err);
}

void CUIPanelBrowseable::HidePanel() {
    if (!m_Panel) return;
    CUIPanelDlg* panel = m_Panel;
    m_Panel = nullptr;
    panel->Retire();
    DeferWindowDelete(panel);
}

// ---- CUITreeBrowser ----

CUITreeBrowser::CUITreeBrowser(CWindow* parent, const TRect16& rect, uint32_t style, uint32_t id)
    : CCommonTreeBox(parent, rect, style, id, 0, &CUITreeBrowser::ReleaseResources) {}

CUITreeBrowser::~CUITreeBrowser() {
    RunDestroyCallback();
    SetOwner(nullptr, nullptr, true);
}

void CUITreeBrowser::TakeResources(CGlyphFont* font, CBitmap* arrows, bool ownArrows) {
    m_OwnedFont = font;
    m_OwnedArrows = arrows;
    m_ArrowsAreOwn = ownArrows;
}

void CUITreeBrowser::ReleaseResources(CUIControl* control) {
    auto* self = ZrCast<CUITreeBrowser>(control);
    if (!self) return;
    if (self->m_OwnedFont) {
        void* object = static_cast<CObject*>(self->m_OwnedFont);
        GetRLCache()->Free(RES_ABCF_FONT, &object);
        self->m_OwnedFont = nullptr;
    }
    if (self->m_OwnedArrows) {
        if (self->m_ArrowsAreOwn) {
            delete self->m_OwnedArrows;
        } else {
            void* object = static_cast<CObject*>(self->m_OwnedArrows);
            GetRLCache()->Free(RES_BITMAP, &object);
        }
        self->m_OwnedArrows = nullptr;
    }
}

ErrName CUITreeBrowser::InsertItem(TTreeItem* item, TTreeItem* relative, int32_t where) {
    TreeItemsChanged();
    return CCommonTreeBox::InsertItem(item, relative, where);
}

ErrName CUITreeBrowser::RemoveItem(TTreeItem* item) {
    TreeItemsChanged();
    return CCommonTreeBox::RemoveItem(item);
}

CUITreeBrowseable* CUITreeBrowser::FindChildByKey(CUITreeBrowseable* parent, std::string_view key) {
    if (!parent) return nullptr;
    if (m_KeyIndexGeneration != TreeItemsGeneration()) {
        m_KeyIndex.clear();
        m_KeyIndexGeneration = TreeItemsGeneration();
    }
    auto [at, added] = m_KeyIndex.try_emplace(parent->Node());
    TKeyIndex& index = at->second;
    if (added) {
        // The first lookup below a parent after a change scans the children in order: a run of
        // changes, each followed by one lookup (a branch filled item by item), never pays for
        // building an index that the next change throws away.
        for (CUITreeBrowseable* c = parent->FirstChildItem(); c; c = c->NextItem())
            if (key == c->GetKey()) return c;
        return nullptr;
    }
    if (index.empty()) {
        // The second lookup builds the index. The first child of each key wins, as a scan in
        // order finds it; the views point into the items' own strings, which live until the
        // next change.
        for (CUITreeBrowseable* c = parent->FirstChildItem(); c; c = c->NextItem()) index.try_emplace(c->GetKey(), c);
        if (index.empty()) return nullptr;
    }
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

bool CUITreeBrowser::Holds(const CBrowseable* item) const {
    const auto* t = ZrCast<CUITreeBrowseable>(const_cast<CBrowseable*>(item));
    return t && IsInTree(t->Node());
}

void CUITreeBrowser::SetOwner(CBrowser* owner, CUITreeBrowseable* item, bool recursive) {
    if (!item) item = CUITreeBrowseable::FromNode(m_Roots);
    if (!item) return;
    item->SetOwner(owner);
    if (!recursive) return;
    // Walk the item's following siblings and everything below them without recursion, so a deep
    // tree cannot exhaust the stack.
    std::vector<TTreeItem*> pending;
    for (TTreeItem* s = item->Node()->next; s; s = s->next) pending.push_back(s);
    if (item->Node()->firstChild) pending.push_back(item->Node()->firstChild);
    while (!pending.empty()) {
        TTreeItem* node = pending.back();
        pending.pop_back();
        for (TTreeItem* s = node; s; s = s->next) {
            CUITreeBrowseable::FromNode(s)->SetOwner(owner);
            if (s->firstChild) pending.push_back(s->firstChild);
        }
    }
}

void CUITreeBrowser::AddItem(CBrowseable* item, CBrowseable* anchor, int32_t where) {
    auto* it = ZrCast<CUITreeBrowseable>(item);
    if (!it) return;
    auto* at = ZrCast<CUITreeBrowseable>(anchor);
    SetOwner(this, it, false);
    it->Node()->flags = it->CanExpand() ? TIF_COLLAPSED : 0;
    TTreeItem* node = it->Node();
    TTreeItem* anchorNode = at ? at->Node() : nullptr;
    ErrName err = nullptr;
    if (!m_Roots) {
        err = InsertItem(node, anchorNode, TI_FIRSTCHILD);
    } else if (!anchorNode) {
        err = ERR_UNKNOWN;
    } else if (where == kAddBefore) {
        err = InsertItem(node, anchorNode, TI_BEFORE);
    } else if (where == kAddAfter) {
        err = InsertItem(node, anchorNode, TI_AFTER);
    } else if (where == kAddLastChild && anchorNode->firstChild) {
        TTreeItem* last = anchorNode->firstChild;
        while (last->next) last = last->next;
        err = InsertItem(node, last, TI_AFTER);
    } else if (where == kAddFirstChild || where == kAddLastChild) {
        // A collapsed anchor shows the marker that it now has something to expand.
        if (!(anchorNode->flags & TIF_EXPANDED)) anchorNode->flags |= TIF_COLLAPSED;
        err = InsertItem(node, anchorNode, TI_FIRSTCHILD);
    } else {
        err = ERR_UNKNOWN;
    }
    if (err) SetOwner(nullptr, it, false);
}

void CUITreeBrowser::RemoveItem(CBrowseable* item) {
    auto* it = ZrCast<CUITreeBrowseable>(item);
    if (!it || !IsInTree(it->Node())) return;
    TTreeItem* node = it->Node();
    if (node->flags & TIF_EXPANDED) it->OnCollapse();
    // OnCollapse may have taken the item out already.
    if (!IsInTree(node)) return;
    CUITreeBrowseable* parent = it->ParentItem();
    // A selected item below the removed one loses its selection (and its panel) as well.
    CUITreeBrowseable* selected = CUITreeBrowseable::FromNode(m_Selected);
    const bool selectedBelow = selected && selected != it && IsSelfOrBelow(m_Selected, node);
    if (RemoveItem(node)) return;
    if (node->flags & TIF_SELECTED) {
        it->OnDeselect();
        node->flags &= ~TIF_SELECTED;
    }
    if (selectedBelow) {
        selected->OnDeselect();
        selected->Node()->flags &= ~TIF_SELECTED;
    }
    // The item and everything below it leave the browser: none keeps a pointer to it, so the
    // browser may go first.
    it->SetOwner(nullptr);
    if (it->Node()->firstChild) SetOwner(nullptr, it->FirstChildItem(), true);
    if (parent && !parent->CanExpand()) parent->Node()->flags &= ~(TIF_EXPANDED | TIF_COLLAPSED);
}

TIndexPath CUITreeBrowser::GetIndexPath(const CBrowseable* item) const {
    TIndexPath path;
    const auto* it = ZrCast<CUITreeBrowseable>(const_cast<CBrowseable*>(item));
    if (!it || !IsInTree(it->Node())) return path;
    it->GetIndexPath(&path, nullptr);
    return path;
}

CBrowseable* CUITreeBrowser::FindByIndexPath(const uint32_t* path, size_t count, bool populate) {
    if (!path || !count || path[0] == 0) return nullptr;
    TTreeItem* top = m_Roots;
    for (uint32_t i = 1; top && i < path[0]; ++i) top = top->next;
    CUITreeBrowseable* item = CUITreeBrowseable::FromNode(top);
    return item ? item->FindByIndexPath(path + 1, count - 1, populate) : nullptr;
}

void CUITreeBrowser::OnMouse(uint32_t code, TPoint16 point) {
    if (code == EV_LBUTTONDOWN) {
        TTreeItem* node = point.x >= m_Rect.left + m_LeftMargin ? ItemFromPoint(point) : nullptr;
        if (!node && m_RowHeight > 0 && point.y >= m_Rect.top && point.y <= m_Rect.bottom &&
            point.x >= m_Rect.left + m_LeftMargin)
            node = ItemAtRow((point.y - m_Rect.top) / m_RowHeight + 1);
        if (node && node->firstChild) {
            if (IsExpanded(node)) Collapse(node, 0, 1);
            else Expand(node, 0, 1);
        }
        // The whole row selects, not only its text.
        if (node && !ItemFromPoint(point)) {
            if (m_Desktop && m_Desktop->GetFocus() != this) m_Desktop->SetFocus(this);
            SelectItem(node);
            CUIControl::OnMouse(code, point);
            return;
        }
    }
    CCommonTreeBox::OnMouse(code, point);
}

void CUITreeBrowser::SelectItem(TTreeItem* node) {
    if (!node) return;
    CUITreeBrowseable* previous = CUITreeBrowseable::FromNode(m_Selected);
    IZREditorHooks& hooks = GetEditorHooks();
    const bool toolsTree = hooks.MapToolsBrowser() == this;
    const void* toolBefore = toolsTree ? hooks.CurrentTool() : nullptr;
    CCommonTreeBox::SelectItem(node);
    if (previous) previous->OnDeselect();
    if (CUITreeBrowseable* item = CUITreeBrowseable::FromNode(node)) item->OnSelect();
    // In the map tools tree an item that activates no other tool falls back to the default
    // tool (not again while the default tool's own item is being selected).
    static bool s_SelectingDefault = false;
    if (toolsTree && !s_SelectingDefault && hooks.CurrentTool() == toolBefore) {
        s_SelectingDefault = true;
        SelectDefaultTool();
        s_SelectingDefault = false;
    }
}

void CUITreeBrowser::SelectQuietly(CBrowseable* item) {
    auto* it = ZrCast<CUITreeBrowseable>(item);
    if (!it || !IsInTree(it->Node())) return;
    CCommonTreeBox::SelectItem(it->Node());
}

void CUITreeBrowser::Expand(TTreeItem* node, int animate, int redraw) {
    // Every expansion here is without animation: a populating item must run before the tree
    // counts its rows.
    CUITreeBrowseable* item = CUITreeBrowseable::FromNode(node);
    if (item && !animate && !node->firstChild) item->OnExpand();
    CCommonTreeBox::Expand(node, animate, redraw);
}

void CUITreeBrowser::Collapse(TTreeItem* node, int animate, int redraw) {
    CUITreeBrowseable* item = CUITreeBrowseable::FromNode(node);
    if (item && !animate) item->OnCollapse();
    CCommonTreeBox::Collapse(node, animate, redraw);
}

ErrName CUITreeBrowser::Setup(TTreeItem* roots, CBitmap* buttonImage, uint32_t keyColor, int16_t rowHeight,
                              int16_t indent, int16_t frames, uint32_t reserved, uint32_t verticalBarId,
                              uint32_t horizontalBarId, int16_t leftMargin) {
    ErrName err = CCommonTreeBox::Setup(roots, buttonImage, keyColor, rowHeight, indent, frames, reserved, verticalBarId,
                                        horizontalBarId, leftMargin);
    SetOwner(this, nullptr, true);
    return err;
}

void CUITreeBrowser::SortChildren(CBrowseable* item, bool keepLast) {
    auto* it = ZrCast<CUITreeBrowseable>(item);
    if (!it || !it->Node()->firstChild) return;
    TTreeItem* parent = it->Node();
    std::vector<TTreeItem*> children;
    for (TTreeItem* c = parent->firstChild; c; c = c->next) children.push_back(c);
    const auto end = keepLast ? children.end() - 1 : children.end();
    std::stable_sort(children.begin(), end, [](const TTreeItem* a, const TTreeItem* b) {
        const char* ta = static_cast<const TCommonTreeItem*>(a)->text;
        const char* tb = static_cast<const TCommonTreeItem*>(b)->text;
        return strcasecmp(ta ? ta : "", tb ? tb : "") < 0;
    });
    TreeItemsChanged();
    parent->firstChild = children.front();
    for (size_t i = 0; i + 1 < children.size(); ++i) children[i]->next = children[i + 1];
    children.back()->next = nullptr;
    FindFirstItem();
    // The selection is a pointer to the node, so it stays on the same child at its new row.
    Redraw();
}

std::string CUITreeBrowser::GetSelectionPath() const {
    std::string path;
    for (CUITreeBrowseable* it = CUITreeBrowseable::FromNode(m_Selected); it; it = it->ParentItem())
        path = path.empty() ? std::string(it->GetText()) : std::string(it->GetText()) + "/" + path;
    return path;
}

void CUITreeBrowser::ForgetItems() {
    TreeItemsChanged();
    SetOwner(nullptr, nullptr, true);
    m_Roots = nullptr;
    m_Selected = nullptr;
    m_Hot = nullptr;
    m_FirstItem = nullptr;
    m_FirstDepth = 1;
    m_FirstRow = 0;
    m_RowCount = 0;
    m_AnimItem = nullptr;
    m_HasAnimRect = false;
    UpdateScrollBars();
    Redraw();
}

void CUITreeBrowser::SetRowMetrics(int16_t rowHeight, int16_t indent, int16_t leftMargin) {
    if (rowHeight <= 0) return;
    m_RowHeight = rowHeight;
    m_Indent = indent;
    m_LeftMargin = leftMargin;
    m_PageRows = (std::max(0, int32_t{m_Rect.bottom} - m_Rect.top + 1) + rowHeight - 1) / rowHeight;
    RecomputeWidest();
    UpdateScrollBars();
    Redraw();
}

void CUITreeBrowser::MakeVisible(CBrowseable* item) {
    auto* it = ZrCast<CUITreeBrowseable>(item);
    if (!it || !IsInTree(it->Node())) return;
    ExpandPath(it->Node(), 1);
    ScrollToItem(it->Node(), 0, 1);
}

// ---- CUIPanelDlg ----

CUIPanelDlg::CUIPanelDlg(CUIDialog* holder, CUIPanelBrowseable* item, uint32_t placeId)
    : CUITemplateDialog(holder, TRect16{0, 0, 0, 0}, 0), m_Holder(holder), m_Item(item), m_PlaceId(placeId) {}

CUIPanelDlg::~CUIPanelDlg() {
    if (m_Item && m_Item->GetPanel() == this) m_Item->SetPanel(nullptr);
}

void CUIPanelDlg::Retire() {
    if (m_Retired) return;
    m_Retired = true;
    if (m_Item && m_Item->GetPanel() == this) m_Item->SetPanel(nullptr);
    m_Item = nullptr;
    ModifyStyle(0, WS_VISIBLE, 1);
    if (m_Desktop && (m_Desktop->GetFocus() == this || (m_Desktop->GetFocus() && m_Desktop->GetFocus()->Parent() == this)))
        m_Desktop->SetFocus(m_Holder);
    SetParent(nullptr, 1);
    // The holder, and the desktop with its queue, may go before the deferred delete comes:
    // nothing queued for the panel or its controls is delivered any more, and the panel leaves
    // the desktop.
    if (CEventQueue* queue = EventQueue()) {
        std::vector<CWindow*> pending{this};
        while (!pending.empty()) {
            CWindow* w = pending.back();
            pending.pop_back();
            queue->ClearTarget(w);
            for (CWindow* c = w->FirstChild(); c; c = c->Next()) pending.push_back(c);
        }
    }
    SetDesktop(nullptr);
    m_Holder = nullptr;
}

ErrName CUIPanelDlg::OpenPanel() {
    // A panel paints nothing of its own: it stands on its holder's background, which must be
    // painted again wherever something over the panel (a dropped list) goes away.
    ModifyStyle(WS_VISIBLE | WS_TRANSPARENT, 0, 0);
    CUITemplateDialog::Open();
    return PlaceAt(m_PlaceId);
}

ErrName CUIPanelDlg::PlaceAt(uint32_t placeId) {
    if (!m_Holder) return ERR_UNKNOWN;
    CWindow* place = m_Holder->FindChild(placeId);
    if (!place || place == this) return ERR_UNKNOWN;
    m_PlaceId = placeId;
    if (auto* control = ZrCast<CUIControl>(place)) {
        m_HAlign = control->HAlign();
        m_VAlign = control->VAlign();
        m_PlaceLayout = control->LayoutRect();
    } else {
        m_HAlign = TAlign{};
        m_VAlign = TAlign{};
        m_PlaceLayout = place->Rect();
    }
    SetRect(place->Rect(), 1, 1);
    return nullptr;
}

intptr_t CUIPanelDlg::OnEvent(TEvent* event) {
    switch (event->code) {
    case EV_ISCONTROL:
        return reinterpret_cast<intptr_t>(this);
    case EV_REANCHOR: {
        // Follows the holder like the placeholder it stands in for.
        const auto* n = reinterpret_cast<const TRect16*>(event->p1);
        const auto* l = reinterpret_cast<const TRect16*>(event->p2);
        if (!n || !l || m_PlaceLayout.left > m_PlaceLayout.right) return 0;
        using tree_browser_detail::WeightSum;
        const int32_t dW = (int32_t{n->right} - n->left) - (int32_t{l->right} - l->left);
        const int32_t dH = (int32_t{n->bottom} - n->top) - (int32_t{l->bottom} - l->top);
        const int32_t dx = int32_t{n->left} - l->left + dW * m_HAlign.before / WeightSum(m_HAlign);
        const int32_t dy = int32_t{n->top} - l->top + dH * m_VAlign.before / WeightSum(m_VAlign);
        TRect16 r = OffsetRect16(m_PlaceLayout, dx, dy);
        r.right = static_cast<int16_t>(r.right + dW * m_HAlign.size / WeightSum(m_HAlign));
        r.bottom = static_cast<int16_t>(r.bottom + dH * m_VAlign.size / WeightSum(m_VAlign));
        SetRect(r, 1, 1);
        return 1;
    }
    case EV_STORELAYOUT:
        m_SavedRect = m_Rect;
        return 0;
    case EV_RESTORELAYOUT:
        if (m_SavedRect.left <= m_SavedRect.right) SetRect(m_SavedRect, 1, 1);
        return 0;
    default:
        return CUITemplateDialog::OnEvent(event);
    }
}

void CUIPanelDlg::RaiseHolder() {
    if (!m_Holder || !m_Holder->Parent()) return;
    if (m_Holder->Parent()->FirstChild() != m_Holder) m_Holder->Parent()->BringChildToTop(m_Holder, 1);
}

void CUIPanelDlg::OnMouse(uint32_t code, TPoint16 point) {
    const uint32_t base = code & 0x7FFF;
    if (base == EV_LBUTTONDOWN || base == EV_RBUTTONDOWN) RaiseHolder();
    CUITemplateDialog::OnMouse(code, point);
}

// ---- CreateTreeBrowser ----

CUIDialog* CreateTreeBrowser(CUITemplateDialog* dialog, const TRect16& rect, CUITreeBrowser** browserOut,
                             const char* iniPath, CUITreeBrowseable* root) {
    using namespace tree_browser_detail;
    if (browserOut) *browserOut = nullptr;
    if (!dialog) return nullptr;
    if (ErrName err = dialog->LoadFromFile(iniPath, nullptr, nullptr, EditorTemplateTypes()))
        LogMessage("Could not load %s: %s", iniPath ? iniPath : "", err);
    CWindow* place = dialog->FindChild(kIdTreePlace);
    if (place) {
        void* arrowsObject = nullptr;
        void* fontObject = nullptr;
        CBitmap* arrows = nullptr;
        bool ownArrows = false;
        if (!GetRLCache()->Load(RES_BITMAP, kTreeArrowsImage, &arrowsObject, nullptr) && arrowsObject)
            arrows = ZrCast<CBitmap>(static_cast<CObject*>(arrowsObject));
        if (!arrows) {
            if (arrowsObject) GetRLCache()->Free(RES_BITMAP, &arrowsObject);
            LogMessage("Could not load %s", kTreeArrowsImage);
            arrows = BlankArrows();
            ownArrows = true;
        }
        CGlyphFont* font = nullptr;
        if (!GetRLCache()->Load(RES_ABCF_FONT, kTreeFont, &fontObject, nullptr) && fontObject)
            font = ZrCast<CGlyphFont>(static_cast<CObject*>(fontObject));
        if (!font && fontObject) GetRLCache()->Free(RES_ABCF_FONT, &fontObject);

        auto* browser = new CUITreeBrowser(dialog, place->Rect(), kTreeBrowserStyle, kIdTreePlace);
        if (auto* control = ZrCast<CUIControl>(place)) browser->SetAlign(control->HAlign(), control->VAlign());
        browser->TakeResources(font, arrows, ownArrows);
        browser->SetColors(TColor{164, 164, 164, 0}, TColor{0, 0, 0, 0});
        if (ErrName err = browser->SetupWithFont(font, root ? root->Node() : nullptr, arrows, kNoPixel, 16, 8, 2, 0,
                                                 0, 0, 0))
            LogMessage("Could not set up the tree of %s: %s", iniPath ? iniPath : "", err);
        browser->SetTextLayout(0, 0, 4, 2);
        // The finished layout: taller rows, a wider indent, and a margin that keeps presses off
        // the left edge.
        browser->SetRowMetrics(18, 11, 2);
        delete place;
        if (browserOut) *browserOut = browser;
    } else {
        LogMessage("%s has no tree placeholder", iniPath ? iniPath : "");
    }
    dialog->Open();
    dialog->SetRect(rect, 1, 1);
    dialog->Invalidate(nullptr, 0);
    return dialog;
}

// ---- registry and deferred deletes ----

void RegisterTreeItemRaw(CBrowseable* item) {
    if (item) tree_browser_detail::g_Registry.push_back(item);
}

void DeleteAllTreeItems() {
    // Browsers still open let go of their items first (the map tools dialog may outlive them).
    std::vector<CBrowseable*> items;
    items.swap(tree_browser_detail::g_Registry);
    std::vector<CUITreeBrowser*> browsers;
    for (CBrowseable* item : items)
        if (auto* b = ZrCast<CUITreeBrowser>(item->GetBrowser()); b && std::find(browsers.begin(), browsers.end(), b) == browsers.end())
            browsers.push_back(b);
    for (CUITreeBrowser* b : browsers) b->ForgetItems();
    // Panels of the items are deferred: delete the items, then what they left behind.
    for (CBrowseable* item : items) delete item;
    FlushDeferredDeletes();
}

size_t RegisteredTreeItemCount() { return tree_browser_detail::g_Registry.size(); }

bool IsRegisteredTreeItem(const CBrowseable* item) {
    const auto& r = tree_browser_detail::g_Registry;
    return std::find(r.begin(), r.end(), item) != r.end();
}

void TreeItemsChanged() { ++tree_browser_detail::g_Generation; }
uint64_t TreeItemsGeneration() { return tree_browser_detail::g_Generation; }

void DeferWindowDelete(CWindow* window) {
    if (!window) return;
    auto& d = tree_browser_detail::g_Deferred;
    if (std::find(d.begin(), d.end(), window) == d.end()) d.push_back(window);
}

void FlushDeferredDeletes() {
    // Deleting one may defer another (a page's item, for instance): loop until none is left.
    while (!tree_browser_detail::g_Deferred.empty()) {
        std::vector<CWindow*> now;
        now.swap(tree_browser_detail::g_Deferred);
        for (CWindow* w : now) delete w;
    }
}

size_t DeferredDeleteCount() { return tree_browser_detail::g_Deferred.size(); }
