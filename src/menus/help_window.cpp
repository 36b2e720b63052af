/*
 * Shows one help topic at a time as a scrolling list of rows, with a history that survives the
 * window. Paths, links and buttons lead through ShowTopic, which loads the rows, then the history
 * update, then Refresh, which rebuilds the list, the scroll range and the buttons. The order
 * matters: ShowTopic saves the old scroll under the old history index, and Refresh reads the new
 * one. The list's draw and measure callbacks find their rows through the global pointer to the
 * open window.
 */
#include "menus/help_window.h"

#include "engine/core/cp1252.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/wrapped_text.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_template_loaders.h"
#include "engine/ui/ui_text.h"
#include "menus/data_paths.h"
#include "menus/menu_frame.h"
#include "menus/title_ornaments.h"

#include <algorithm>

namespace help_window_detail {

// Set before Init so that RowOf can already find the rows; cleared by the destructor.
CZRUIHelpWnd* g_Open = nullptr;
// Init copies these saved values into the window, and the destructor writes them back if Init had
// succeeded.
std::vector<THelpHistoryPair> g_SavedHistory;
int32_t g_SavedIndex = -1;
TRect16 g_SavedRect = kEmptyRect16;

bool HelpEmptyRect(const TRect16& r) { return r.right < r.left || r.bottom < r.top; }
// Stops at the 16-bit limits where a plain cast would wrap: 40000 gives 32767, not -25536.
int16_t HelpClamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// A plain transparent window that clips the list and hands on what reaches it.
class CHelpViewport : public CWindow {
public:
    CHelpViewport(CWindow* parent, const TRect16& rect) : CWindow(parent, &rect, WS_TRANSPARENT | WS_VISIBLE) {}
    // Once Init has made the list a child of this window, what it sends its parent arrives here.
    // It goes on unchanged, so the source is still the list.
    intptr_t OnEvent(TEvent* event) override { return m_Parent ? m_Parent->OnEvent(event) : 0; }
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override {
        if (m_Parent) m_Parent->OnKey(code, keyHigh, keyLow);
    }
};

// The row of a list item, through the open window.
THelpRow* RowOf(CUISList* list, int32_t index) {
    const TListItem* item = list ? list->Item(index) : nullptr;
    // user1 is the row's index, set by Refresh. A foreign list, a missing item or an index beyond
    // the rows gives null, and both callbacks then do nothing.
    if (!item || !g_Open || g_Open->List() != list || item->user1 >= g_Open->Rows().size()) return nullptr;
    return const_cast<THelpRow*>(&g_Open->Rows()[item->user1]);
}

// A three-frame picture holds its frames side by side, so a 96-pixel bitmap counts as 32.
int32_t ImageWidth(const THelpRow& row) {
    if (!row.image) return 0;
    return (row.flags & kHelpThreeFrames) ? row.image->Width() / 3 : row.image->Width();
}
int32_t TextOffset(const THelpRow& row) { return row.image ? ImageWidth(row) + kHelpImageGap : 0; }
CGlyphFont* RowFont(CUISList* list, const THelpRow& row) {
    return (row.flags & kHelpBold) && list->BoldFont() ? list->BoldFont() : list->Font();
}

std::u16string HelpWide(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const uint32_t cp = Cp1252ToCodePoint(c);
        out.push_back(cp ? static_cast<char16_t>(cp) : u'?');
    }
    return out;
}

bool HelpIsButton(TEvent* event, CWindow* self, uint32_t* id) {
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code != BN_CLICK || !source || source->Parent() != self) return false;
    *id = source->GetId();
    return true;
}

}  // namespace help_window_detail

using namespace help_window_detail;

CZRUIHelpWnd* GetHelpWindow() { return g_Open; }

void ResetHelpState() {
    g_SavedHistory.clear();
    g_SavedIndex = -1;
    g_SavedRect = kEmptyRect16;
}

// Wraps the text without a DC and keeps its height for DrawHelpRow. The wrap width must match the
// one drawn: for an item width of 300 and a text offset of 40 it is 259, columns 0 to 258 here and
// 40 to 298 there.
void MeasureHelpRow(CUISList* list, int32_t index, int32_t* width, int32_t* height) {
    THelpRow* row = RowOf(list, index);
    if (!row) return;
    const int32_t offset = TextOffset(*row);
    const int32_t wrap = std::max<int32_t>(1, list->ItemWidth() - offset - 1);
    TSize16 size;
    if (CGlyphFont* font = RowFont(list, *row); font && !row->wide.empty())
        DrawTextWrapped(TRect16{0, 0, HelpClamp16(wrap - 1), INT16_MAX}, &size, font, row->wide.c_str(), -1, nullptr, kNoPixel,
                        kNoPixel, false, false, true, true);
    row->textHeight = size.height;
    const int32_t imageHeight = row->image ? row->image->Height() : 0;
    if (width) *width = list->ItemWidth();
    if (height) *height = std::max<int32_t>(1, std::max(row->textHeight, imageHeight) + row->spacing);
}

void DrawHelpRow(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    THelpRow* row = RowOf(list, index);
    if (!row) return;
    const int32_t rowHeight = int32_t{rect.bottom} - rect.top + 1;
    const bool vcentre = (row->flags & kHelpVCentre) != 0;
    if (row->image) {
        int32_t y = rect.top + row->spacing;
        if (vcentre) y += (rowHeight - row->image->Height() - row->spacing) / 2;
        dc->Blit(row->image, rect.left, y, ImageWidth(*row), row->image->Height(), 0, 0, row->image->GetPixel(0, 0), nullptr);
    }
    CGlyphFont* font = RowFont(list, *row);
    if (!font || row->wide.empty()) return;
    int32_t y = rect.top + row->spacing;
    // Centres in the part below the spacing: a 74-pixel row with spacing 10 and 40 pixels of text
    // starts it at 10 + (74 - 40 - 10) / 2 = 22, leaving 12 on either side.
    if (vcentre) y += (rowHeight - row->textHeight - row->spacing) / 2;
    const TRect16 area{HelpClamp16(rect.left + TextOffset(*row)), HelpClamp16(y), HelpClamp16(int32_t{rect.right} - 1), rect.bottom};
    TSize16 size;
    DrawTextWrapped(area, &size, font, row->wide.c_str(), -1, dc, list->TextPixel(list->Combination(index)), kNoPixel,
                    (row->flags & kHelpHCentre) != 0, false, true, true);
}

CZRUIHelpWnd::CZRUIHelpWnd(CWindow* desktop) : CUITemplateDialog(desktop, kEmptyRect16, 0) {}

CZRUIHelpWnd::~CZRUIHelpWnd() {
    // A window that never opened leaves the saved state as it was.
    if (m_Ready) {
        g_SavedRect = Rect();
        // Must come before the history is copied, so that the saved pair carries the current
        // scroll.
        StoreScroll();
        g_SavedHistory = m_History;
        g_SavedIndex = m_HistoryIndex;
    }
    if (g_Open == this) g_Open = nullptr;
    // The items were given bitmaps that ClearRows deletes, so they go first.
    if (m_List) m_List->RemoveItems(0, m_List->ItemCount(), 0);
    ClearRows();
}

void CZRUIHelpWnd::ClearRows() {
    // The rows hold their bitmaps as plain pointers, so clearing the vector alone would leak them.
    for (THelpRow& row : m_Rows) delete row.image;
    m_Rows.clear();
}

// Needs the layout loaded, since it looks up controls by id. A failure returns before m_Ready is
// set, and the destructor then leaves the saved state alone.
ErrName CZRUIHelpWnd::Init(const char* helpPath) {
    m_Doc = std::make_unique<CZRHelpDoc>(helpPath);
    if (!m_Doc->Loaded()) return ERR_UNKNOWN;
    m_List = GetControlAs<CUISList>(kHelpList);
    m_Bar = GetControlAs<CUIScroll>(kHelpScroll);
    if (m_List) {
        m_List->SetRenderer(DrawHelpRow, MeasureHelpRow);
        m_List->SetFreeItem(nullptr);
    }
    FitDialogToText(this, kHelpTitle, kTitleOrnamentLeft, kTitleOrnamentRight);
    CDesktop* desktop = Desktop();
    if (desktop) desktop->SetFocus(this);
    Open();
    m_History = g_SavedHistory;
    m_HistoryIndex = g_SavedIndex;
    if (HelpEmptyRect(g_SavedRect)) {
        CentreOnDesktop(this);
        g_SavedRect = Rect();
    }
    SetRect(g_SavedRect, 1, 1);
    if (m_List) {
        // The viewport takes over the list's rectangle as the fixed visible area; the list becomes
        // its child, which ScrollTo can stretch and slide underneath.
        m_Viewport = new CHelpViewport(this, m_List->Rect());
        RemoveChild(m_List, 0);
        m_Viewport->AddChild(m_List, 1);
        if (desktop) desktop->SetFocus(m_List);
    }
    m_Ready = true;
    return nullptr;
}

// Writes the position into the current pair. A reopened window has restored pairs but no topic
// yet; the m_Shown check keeps the bar's starting position from overwriting the saved scroll.
void CZRUIHelpWnd::StoreScroll() {
    if (m_Shown && m_HistoryIndex >= 0 && static_cast<size_t>(m_HistoryIndex) < m_History.size())
        m_History[static_cast<size_t>(m_HistoryIndex)].scroll = m_Bar ? m_Bar->Position() : m_Scroll;
}

bool CZRUIHelpWnd::ShowTopic(uint32_t topic, int32_t scroll) {
    if (!m_Doc) return false;
    // The topic already shown counts as success and keeps its rows and scroll.
    if (topic == m_Shown && topic != 0) return true;
    // Done while m_HistoryIndex still names the pair being left; callers move the index only
    // afterwards.
    StoreScroll();
    const THelpTopic* record = m_Doc->GetTopic(topic);
    if (!record) return false;
    if (m_List) m_List->RemoveItems(0, m_List->ItemCount(), 0);
    ClearRows();
    m_Shown = topic;
    m_Scroll = scroll;
    m_Topic = *record;
    for (uint32_t e = record->firstEntry; e; e = m_Doc->GetEntry(e)->next) {
        const THelpEntry* entry = m_Doc->GetEntry(e);
        THelpRow row;
        row.text = m_Doc->Text(entry->text);
        row.wide = HelpWide(row.text);
        row.link = m_Doc->Text(entry->link);
        row.spacing = entry->spacing;
        row.flags = entry->flags;
        const char* image = m_Doc->Text(entry->image);
        // A refused path or a file that fails to load leaves the picture null, and the row still
        // shows its text.
        if (*image && DataPathInside(image)) {
            ErrName err = nullptr;
            CObject* loaded = LoadBitmapFile(image, &err, 0);
            row.image = loaded ? ZrCast<CBitmap>(loaded) : nullptr;
            if (loaded && !row.image) delete loaded;
        }
        m_Rows.push_back(std::move(row));
    }
    return true;
}

// A null path reopens the current history pair at its scroll and adds no pair; with no usable
// history it shows and records the first topic. A given path is recorded even when it names the
// topic already shown. A path that names nothing changes nothing.
bool CZRUIHelpWnd::Navigate(const char* path) {
    if (!m_Doc) return false;
    const bool emptyHistory = m_HistoryIndex < 0 || static_cast<size_t>(m_HistoryIndex) >= m_History.size();
    uint32_t topic = 0;
    int32_t scroll = 0;
    if (path) {
        topic = m_Doc->FindTopic(m_Shown, path);
    } else if (!emptyHistory) {
        topic = m_History[static_cast<size_t>(m_HistoryIndex)].topic;
        scroll = m_History[static_cast<size_t>(m_HistoryIndex)].scroll;
    } else {
        topic = m_Doc->FindTopic(0, "");
    }
    if (!topic || !ShowTopic(topic, scroll)) return false;
    if (path || emptyHistory) PushHistory();
    Refresh();
    return true;
}

// Call after ShowTopic, since it records m_Shown. Pairs after the current one are dropped: three
// pairs at index 1 shrink to two, and the new one makes three at index 2. StoreScroll fills in its
// scroll later.
void CZRUIHelpWnd::PushHistory() {
    if (m_HistoryIndex + 1 < static_cast<int32_t>(m_History.size()))
        m_History.resize(static_cast<size_t>(std::max(m_HistoryIndex + 1, 0)));
    m_History.push_back({m_Shown, 0});
    m_HistoryIndex = static_cast<int32_t>(m_History.size()) - 1;
}

bool CZRUIHelpWnd::GoToTopic(uint32_t topic) {
    if (!topic || !ShowTopic(topic, 0)) return false;
    PushHistory();
    Refresh();
    return true;
}

// Topics link only forward, so this walks from the first sibling and remembers the last one
// passed. On a level of topics 1, 4 and 5, topic 4 gives 1 and topic 1 gives 0.
uint32_t CZRUIHelpWnd::PreviousSibling() const {
    if (!m_Doc || !m_Shown) return 0;
    const THelpTopic* parent = m_Doc->GetTopic(m_Topic.parent);
    uint32_t t = parent ? parent->firstChild : m_Doc->FirstTopic();
    uint32_t previous = 0;
    for (; t && t != m_Shown; t = m_Doc->GetTopic(t)->next) previous = t;
    return t == m_Shown ? previous : 0;
}

int32_t CZRUIHelpWnd::ScrollMaximum() const {
    if (!m_Viewport) return 0;
    const int32_t viewport = int32_t{m_Viewport->Rect().bottom} - m_Viewport->Rect().top + 1;
    return std::max(0, m_ContentHeight - viewport);
}

// Moves the list itself: with the viewport's top at 100, a scroll of 40 and 900 pixels of content,
// it spans 60 to 959. The bar gets the clamped position, so both stay in step.
void CZRUIHelpWnd::ScrollTo(int32_t scroll) {
    m_Scroll = std::clamp(scroll, 0, ScrollMaximum());
    if (m_List && m_Viewport) {
        const TRect16 v = m_Viewport->Rect();
        const int32_t top = int32_t{v.top} - m_Scroll;
        m_List->SetRect(TRect16{v.left, HelpClamp16(top), m_List->Rect().right, HelpClamp16(top + std::max(1, m_ContentHeight) - 1)}, 1, 1);
        m_Viewport->Invalidate(nullptr, 0);
    }
    if (m_Bar) m_Bar->SetPos(m_Scroll, 1);
}

// Needs the rows, m_Scroll and the history index already updated. The rows are measured before
// m_Scroll is clamped, because the limit depends on the new content height.
void CZRUIHelpWnd::Refresh() {
    m_ContentHeight = m_Doc ? m_Doc->DefaultSpacing() : 0;
    if (m_List) {
        m_List->RemoveItems(0, m_List->ItemCount(), 0);
        for (size_t i = 0; i < m_Rows.size(); ++i)
            m_List->AddItem(m_Rows[i].text.c_str(), m_Rows[i].image, static_cast<uint32_t>(i), 0, m_List->ItemCount(), 0);
        for (size_t i = 0; i < m_Rows.size(); ++i) {
            int32_t w = 0, h = 0;
            MeasureHelpRow(m_List, static_cast<int32_t>(i), &w, &h);
            m_ContentHeight += h + m_List->VGap();
        }
        // Keeps the list's height within 16-bit coordinates, whose limit is 32767.
        m_ContentHeight = std::clamp(m_ContentHeight, 1, 32000);
    }
    const int32_t viewport = m_Viewport ? int32_t{m_Viewport->Rect().bottom} - m_Viewport->Rect().top + 1 : 0;
    if (m_Bar) m_Bar->SetRange(0, ScrollMaximum(), viewport * 9 / 10, kHelpLinePixels, 1);
    ScrollTo(m_Scroll);
    if (m_List) {
        m_List->SetItemCount(m_List->ItemCount(), 1);
        m_List->LayoutItems(0, 1, 1, 1);
    }
    auto pairNames = [this](int32_t i) {
        return i >= 0 && static_cast<size_t>(i) < m_History.size() && m_History[static_cast<size_t>(i)].topic != 0;
    };
    const std::pair<uint32_t, bool> buttons[] = {
        {kHelpBack, pairNames(m_HistoryIndex - 1)},
        {kHelpForward, pairNames(m_HistoryIndex + 1)},
        {kHelpParent, m_Topic.parent != 0},
        {kHelpPrevious, PreviousSibling() != 0},
        {kHelpNext, m_Shown && m_Topic.next != 0},
        {kHelpFirst, m_Doc && m_Doc->FirstTopic() != 0 && m_Shown != m_Doc->FirstTopic()},
    };
    for (const auto& [id, on] : buttons) {
        if (CWindow* b = GetControl(id, CUIControl::s_ClassName)) {
            if (on) b->ModifyStyle(0, WS_DISABLED, 1);
            else b->ModifyStyle(WS_DISABLED, 0, 1);
        }
    }
}

void CZRUIHelpWnd::StepHistory(int32_t step) {
    const int32_t i = m_HistoryIndex + step;
    if (i < 0 || static_cast<size_t>(i) >= m_History.size()) return;
    const THelpHistoryPair pair = m_History[static_cast<size_t>(i)];
    if (!ShowTopic(pair.topic, pair.scroll)) return;
    // Moved only now, because ShowTopic stores the old scroll under the old index; a topic that
    // cannot be shown leaves it alone.
    m_HistoryIndex = i;
    Refresh();
}

// Deletes the window, so callers must return at once without touching a member. Rect() and
// Desktop() are needed before that.
void CZRUIHelpWnd::CloseWindow() {
    ModifyStyle(0, WS_VISIBLE, 1);
    if (CDesktop* desktop = Desktop()) desktop->Invalidate(&Rect(), 0);
    delete this;
}

intptr_t CZRUIHelpWnd::OnEvent(TEvent* event) {
    const uint32_t base = event->code & (EV_PARENT_OFFSET - 1);
    auto* source = static_cast<CWindow*>(event->source);
    if (event->code == LN_SELCHANGED && m_List && source == m_List) {
        const int32_t selected = m_List->SelectedItem();
        if (selected >= 0 && static_cast<size_t>(selected) < m_Rows.size() && !m_Rows[static_cast<size_t>(selected)].link.empty()) {
            // A copy, because Navigate clears the rows and with them the string the link lives in.
            const std::string link = m_Rows[static_cast<size_t>(selected)].link;
            Navigate(link.c_str());
        }
        return 0;
    }
    if (base == EV_WHEEL) {
        ScrollTo(m_Scroll - kHelpLinePixels * kHelpWheelLines * static_cast<int32_t>(event->p2));
        return 0;
    }
    if ((event->code == SB_PAGE || event->code == SB_STEP || event->code == SB_DRAG || event->code == SB_ENDSCROLL) &&
        m_Bar && source == m_Bar) {
        ScrollTo(static_cast<int32_t>(event->p1));
        return 0;
    }
    uint32_t id = 0;
    if (HelpIsButton(event, this, &id)) {
        switch (id) {
        case kHelpClose:
            CloseWindow();
            return 0;
        case kHelpBack:
            StepHistory(-1);
            return 0;
        case kHelpForward:
            StepHistory(1);
            return 0;
        case kHelpParent:
            GoToTopic(m_Topic.parent);
            return 0;
        case kHelpPrevious:
            GoToTopic(PreviousSibling());
            return 0;
        case kHelpNext:
            GoToTopic(m_Shown ? m_Topic.next : 0);
            return 0;
        case kHelpFirst:
            GoToTopic(m_Doc ? m_Doc->FirstTopic() : 0);
            return 0;
        default:
            break;
        }
    }
    return CUITemplateDialog::OnEvent(event);
}

void CZRUIHelpWnd::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if ((code & (EV_PARENT_OFFSET - 1)) == EV_KEYUP && keyHigh == kKeyEscape) {
        CloseWindow();
        return;
    }
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}

// An open window is reused and desktop is then ignored. A new one becomes visible only after Init
// succeeds; on an error it is deleted.
ErrName ShowHelpTopic(CDesktop* desktop, const char* path) {
    if (!g_Open) {
        if (!desktop) return ERR_BADPARAMS;
        auto* window = new CZRUIHelpWnd(desktop);
        ErrName err = window->LoadFromFile(kHelpLayout, nullptr, nullptr, kUITypeTable);
        if (!err) {
            g_Open = window;
            err = window->Init(kHelpFile);
        }
        if (err) {
            delete window;
            g_Open = nullptr;
            return err;
        }
        window->ModifyStyle(WS_VISIBLE, 0, 1);
    }
    CZRUIHelpWnd* window = g_Open;
    // The empty path is the fallback. While nothing is shown it names the first topic of the first
    // level, otherwise the first child of the shown topic.
    if (window->Navigate(path) || window->Navigate("")) return nullptr;
    return ERR_UNKNOWN;
}
