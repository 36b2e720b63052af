#include "engine/ui/ui_list.h"

#include "engine/graphics/font_bitmap.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui_list_test {

using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

// A list at (10, 10) in a parent that receives its notifications, with `count` items, cells
// of 20 x 10 and gaps of 2: a column holds 3 items in 36 pixels of height.
struct ListEnv {
    ListEnv(uint32_t style, TRect16 rect, uint32_t count) {
        parent = new NoteWindow(env.desktop, R(0, 0, 299, 199));
        bar = new CUIScroll(parent, R(200, 0, 209, 99), WS_VISIBLE | SBS_VSCROLL, 40, 0);
        list = new CUISList(parent, rect, WS_VISIBLE | style, 30, 0, 20, 10);
        list->SetRenderer(nullptr, nullptr);
        list->SetScrollId(40);
        for (uint32_t i = 0; i < count; ++i) list->AddItem(nullptr, nullptr, i, 0, i, 0);
        list->SetItemCount(count, 0);
    }
    void Open() {
        TEvent e;
        e.code = EV_STORELAYOUT;
        e.target = list;
        list->OnEvent(&e);
    }
    std::vector<intptr_t> Notes(uint32_t code) {
        env.ws.Update();
        std::vector<intptr_t> out;
        for (const ui_test::Note& n : parent->With(code)) out.push_back(n.p1);
        parent->notes.clear();
        return out;
    }
    std::vector<int32_t> Selected() const {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < list->ItemCount(); ++i) {
            if (list->IsSelected(static_cast<int32_t>(i))) out.push_back(static_cast<int32_t>(i));
        }
        return out;
    }
    TPoint16 Centre(int32_t index) const {
        TRect16 r;
        EXPECT_EQ(list->GetItemRect(index, &r), nullptr);
        return TPoint16{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
    }

    DesktopEnv env;
    NoteWindow* parent = nullptr;
    CUIScroll* bar = nullptr;
    CUISList* list = nullptr;
};

// 3 items per column, 2 whole columns in 44 pixels of width.
const TRect16 kColumns = R(10, 10, 53, 45);

TEST(CUIListBase, FirstItemIsRoundedDownToALine) {
    ListEnv l(0, kColumns, 10);
    EXPECT_EQ(l.list->ItemsPerLine(), 3);
    EXPECT_EQ(l.list->FirstItem(), 0);
    EXPECT_EQ(l.list->VisibleCount(), 6);
    const int32_t expected[] = {0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9};
    for (int32_t first = 0; first < 12; ++first) {
        l.list->LayoutItems(first, 0, 0, 0);
        EXPECT_EQ(l.list->FirstItem(), expected[first]) << first;
    }
    EXPECT_EQ(l.list->VisibleCount(), 1);  // only item 9 is left
    // Columns run left to right, cells top to bottom, relative to the list.
    l.list->LayoutItems(0, 0, 0, 0);
    const TRect16 r4 = l.list->LaidOutRect(4);
    EXPECT_EQ(r4.left, 23);
    EXPECT_EQ(r4.top, 13);
    EXPECT_EQ(r4.right, 42);
    EXPECT_EQ(r4.bottom, 22);
    TRect16 d;
    EXPECT_EQ(l.list->GetItemRect(4, &d), nullptr);
    EXPECT_EQ(d.left, 33);
    EXPECT_EQ(l.list->GetItemRect(6, &d), ERR_OUTOFRANGE);
    EXPECT_EQ(l.list->InvalidateItem(6), ERR_OUTOFRANGE);
    // A partly visible third column is laid out only with PARTIALITEM.
    l.list->SetRect(R(10, 10, 63, 45), 1, 0);
    EXPECT_EQ(l.list->VisibleCount(), 6);
    l.list->ModifyStyle(LS_PARTIALITEM, 0, 0);
    EXPECT_EQ(l.list->VisibleCount(), 9);
}

TEST(CUIListBase, ScrollRangeEndsAtTheLastFullPageWhenTight) {
    struct Case {
        uint32_t style;
        int32_t maximum, page, step;
    };
    // One item per row, four rows in 48 pixels, ten items.
    const Case cases[] = {
        {LS_ROWS | LS_SINGLE | LS_TIGHTSCROLL, 6, 4, 1},
        {LS_ROWS | LS_SINGLE | LS_FIXED, 9, 4, 1},
        {LS_ROWS | LS_SINGLE, 9, 1, 1},
    };
    for (const Case& c : cases) {
        ListEnv l(c.style, R(10, 10, 49, 57), 10);
        l.Open();
        ASSERT_EQ(l.list->ScrollBar(), l.bar);
        EXPECT_TRUE(l.bar->GetStyle() & SBS_AUTOMOVE);
        EXPECT_EQ(l.bar->Minimum(), 0);
        EXPECT_EQ(l.bar->Maximum(), c.maximum) << std::hex << c.style;
        EXPECT_EQ(l.bar->Page(), c.page);
        EXPECT_EQ(l.bar->Step(), c.step);
        l.list->SetRect(R(10, 10, 49, 57), 0, 0);
        EXPECT_EQ(l.list->ItemWidth(), 38);  // SINGLE: the control's width less the gap
    }
    // The wheel and the bar move the first item; the bar follows the wheel.
    ListEnv l(LS_ROWS | LS_SINGLE | LS_TIGHTSCROLL, R(10, 10, 49, 57), 10);
    l.Open();
    TEvent wheel;
    wheel.code = EV_WHEEL;
    wheel.p2 = -10;
    l.list->OnEvent(&wheel);
    EXPECT_EQ(l.list->FirstItem(), 6);
    EXPECT_EQ(l.bar->Position(), 6);
    TEvent page;
    page.code = SB_PAGE;
    page.sourceKind = EVS_WINDOW;
    page.source = l.bar;
    page.p1 = 2;
    l.list->OnEvent(&page);
    EXPECT_EQ(l.list->FirstItem(), 2);
    page.source = l.parent;  // from another window: ignored
    page.p1 = 5;
    l.list->OnEvent(&page);
    EXPECT_EQ(l.list->FirstItem(), 2);
}

TEST(CUIListBase, ArrowKeysStepAlongAndAcrossColumns) {
    ListEnv l(0, kColumns, 8);
    struct Step {
        uint32_t key;
        int32_t focus, first;
    };
    // Down steps along the column, right across it by the items per line; the focus stops at
    // the last item, and a focus beyond the visible part scrolls it into view.
    const Step steps[] = {{40, 0, 0}, {39, 3, 0}, {40, 4, 0}, {39, 7, 6}, {39, 7, 6}, {38, 6, 6}, {37, 3, 3}, {37, 0, 0}, {37, 0, 0}};
    for (const Step& s : steps) {
        l.list->OnKey(EV_KEYDOWN, s.key, 0);
        EXPECT_EQ(l.list->FocusItem(), s.focus) << s.key;
        EXPECT_EQ(l.list->FirstItem(), s.first) << s.key;
        EXPECT_EQ(l.Selected(), std::vector<int32_t>{s.focus});
    }
    EXPECT_EQ(l.parent->keys.size(), 9u);  // every key goes on to the parent
    EXPECT_EQ(l.parent->keys[0], EV_KEYDOWN + EV_PARENT_OFFSET);
    // SINGLE ignores a step along the flow; in rows the flow runs left to right.
    ListEnv s(LS_ROWS | LS_SINGLE, R(10, 10, 49, 57), 10);
    s.list->OnKey(EV_KEYDOWN, 39, 0);
    EXPECT_EQ(s.list->FocusItem(), -1);
    s.list->OnKey(EV_KEYDOWN, 40, 0);
    s.list->OnKey(EV_KEYDOWN, 40, 0);
    EXPECT_EQ(s.list->FocusItem(), 1);
    // Losing the focus clears the focus item; space selects it again.
    s.list->OnKey(EV_FOCUSLOST, 0, 0);
    EXPECT_EQ(s.list->FocusItem(), -1);
}

TEST(CUIListBase, CtrlClickAddsToAMultipleSelection) {
    ListEnv l(LS_MULTISEL, kColumns, 6);
    l.list->OnMouse(EV_LBUTTONDOWN, l.Centre(1));
    EXPECT_EQ(l.Notes(LN_CLICKED), std::vector<intptr_t>{1});
    EXPECT_EQ(l.env.desktop->GetFocus(), l.list);
    l.env.ws.keysDown = {kVirtualKeyCtrl};
    l.list->OnMouse(EV_LBUTTONDOWN, l.Centre(3));
    l.list->OnKey(EV_KEYDOWN, 40, 0);  // Ctrl + arrow keeps the selection too
    EXPECT_EQ(l.Selected(), (std::vector<int32_t>{1, 3, 4}));
    l.env.ws.keysDown.clear();
    l.list->OnMouse(EV_LBUTTONDOWN, l.Centre(5));
    EXPECT_EQ(l.Selected(), std::vector<int32_t>{5});
    EXPECT_EQ(l.list->FocusItem(), 5);
    l.Notes(0);
    // A double click on a selected item only reports it.
    l.list->OnMouse(EV_LBUTTONDBL, l.Centre(5));
    EXPECT_EQ(l.Notes(LN_DBLCLICKED), std::vector<intptr_t>{5});
    EXPECT_EQ(l.Selected(), std::vector<int32_t>{5});
    // Without MULTISEL, Ctrl does not keep the selection; space selects the focus item only.
    ListEnv s(LS_NOFOCUS, kColumns, 6);
    s.env.ws.keysDown = {kVirtualKeyCtrl};
    s.list->OnMouse(EV_LBUTTONDOWN, s.Centre(0));
    s.list->OnMouse(EV_LBUTTONDOWN, s.Centre(2));
    EXPECT_EQ(s.Selected(), std::vector<int32_t>{2});
    EXPECT_EQ(s.env.desktop->GetFocus(), nullptr);  // NOFOCUS
    s.list->SetFocusItem(4, 0, 0);
    s.list->OnKey(EV_CHAR, 0, ' ');
    EXPECT_EQ(s.Selected(), std::vector<int32_t>{4});
    // The hot item follows the pointer and clears when it leaves.
    s.Notes(0);
    s.list->OnMouse(EV_MOUSEMOVE, s.Centre(3));
    EXPECT_EQ(s.list->HotItem(), 3);
    s.list->OnMouse(MN_LEAVE, s.Centre(3));
    EXPECT_EQ(s.list->HotItem(), -1);
    EXPECT_EQ(s.Notes(LN_HOTCHANGED), (std::vector<intptr_t>{3, -1}));
}

TEST(CUIListBase, EnsureVisibleMakesALaterItemTheLastWhenFixed) {
    ListEnv plain(LS_ROWS | LS_SINGLE, R(10, 10, 49, 57), 10);  // four rows
    plain.list->EnsureVisible(6, 0, 0);
    EXPECT_EQ(plain.list->FirstItem(), 6);
    plain.list->EnsureVisible(7, 0, 0);  // already shown: nothing
    EXPECT_EQ(plain.list->FirstItem(), 6);
    ListEnv fixed(LS_ROWS | LS_SINGLE | LS_FIXED, R(10, 10, 49, 57), 10);
    fixed.list->EnsureVisible(6, 0, 0);
    EXPECT_EQ(fixed.list->FirstItem(), 3);
    fixed.list->EnsureVisible(1, 0, 0);  // before the visible part: the first again
    EXPECT_EQ(fixed.list->FirstItem(), 1);
}

TEST(CUIListBase, NearestItemPrefersTheLaterOnATie) {
    ListEnv l(0, kColumns, 6);
    int32_t nearest = -2;
    // Between item 0 (11..30 across, 11..20 down) and item 3 (33..52), in the gap at x 31..32,
    // on their top edge; the distance is the larger of the two distances to the nearer edges.
    EXPECT_EQ(l.list->ItemFromPoint(TPoint16{32, 11}, &nearest), -1);
    EXPECT_EQ(nearest, 3);
    EXPECT_EQ(l.list->ItemFromPoint(TPoint16{31, 11}, &nearest), -1);
    EXPECT_EQ(nearest, 0);
    EXPECT_EQ(l.list->ItemFromPoint(TPoint16{31, 15}, &nearest), -1);  // 4 from both: the later
    EXPECT_EQ(nearest, 3);
    EXPECT_EQ(l.list->ItemFromPoint(TPoint16{12, 25}, &nearest), 1);
}

TEST(CUISList, RemovingItemsKeepsTheRolesThatStillExist) {
    ListEnv l(0, kColumns, 10);
    l.list->SetFocusItem(4, 0, 0);
    l.list->SelectItem(4, 1, 0, 0);
    l.list->RemoveItems(6, 10, 1);  // cut to the end
    EXPECT_EQ(l.list->ItemCount(), 6u);
    EXPECT_EQ(l.list->FocusItem(), 4);  // still a valid number
    EXPECT_EQ(l.list->Items()[5].user1, 5u);
    l.list->RemoveItems(0, 1, 1);  // the focus index is kept, now naming another item
    EXPECT_EQ(l.list->FocusItem(), 4);
    EXPECT_EQ(l.list->SelectedItem(), 4);
    EXPECT_EQ(l.list->Items()[0].user1, 1u);
    l.list->RemoveItems(1, 1, 1);  // now at the count: reset
    EXPECT_EQ(l.list->ItemCount(), 4u);
    EXPECT_EQ(l.list->FocusItem(), -1);
    EXPECT_EQ(l.list->SelectedItem(), -1);
    l.list->RemoveItems(4, 1, 1);  // at the count: nothing
    EXPECT_EQ(l.list->ItemCount(), 4u);
    // Inserting moves later items up; the array grows past its first 32 records.
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(l.list->AddItem(nullptr, nullptr, 100 + i, 0, 1, 0), nullptr);
    EXPECT_EQ(l.list->Items()[1].user1, 139u);
    EXPECT_EQ(l.list->Items()[41].user1, 3u);
}

TEST(CUISList, SelectionBitsAndTheSelectedItem) {
    ListEnv l(LS_MULTISEL, kColumns, 5);
    l.list->SelectItem(-1, 1, 1, 0);
    EXPECT_EQ(l.Selected(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    l.list->SelectItem(2, 0, 0, 0);
    EXPECT_EQ(l.list->GetFirstSelected(), 0);
    l.list->SelectSingle(3, 0, 0);
    EXPECT_EQ(l.Selected(), std::vector<int32_t>{3});
    EXPECT_EQ(l.list->SelectedItem(), 3);
    l.list->SelectItem(-1, 0, 1, 0);
    EXPECT_EQ(l.list->GetFirstSelected(), -1);
    EXPECT_EQ(l.list->SelectedItem(), -1);
    EXPECT_EQ(l.Notes(LN_SELCHANGED).size(), 2u);
    // Without MULTISEL, -1 selects nothing.
    ListEnv s(0, kColumns, 5);
    s.list->SelectItem(-1, 1, 0, 0);
    EXPECT_TRUE(s.Selected().empty());
}

// Measures item 4 taller than the column's cells.
void TallFourth(CUISList* /*list*/, int32_t index, int32_t* width, int32_t* height) {
    *width = 20;
    *height = index == 4 ? 11 : 10;
}

TEST(CUISList, ATallItemInAColumnEndsTheLayout) {
    ListEnv l(0, kColumns, 9);
    l.Notes(0);
    l.list->SetRenderer(nullptr, TallFourth);
    l.list->LayoutItems(0, 1, 0, 0);
    EXPECT_EQ(l.list->VisibleCount(), 3);  // the second column (3, 4, 5) is not shown
    EXPECT_TRUE(l.Notes(LN_LAYOUT).empty());
    l.list->LayoutItems(5, 1, 0, 0);  // from the column holding it, nothing is laid out
    EXPECT_EQ(l.list->VisibleCount(), 0);
    // In rows a tall item only makes its row taller.
    ListEnv r(LS_ROWS, R(10, 10, 53, 80), 9);
    r.list->SetRenderer(nullptr, TallFourth);
    r.list->LayoutItems(0, 1, 0, 0);
    EXPECT_GT(r.list->VisibleCount(), 4);
    EXPECT_EQ(r.list->LaidOutRect(4).bottom - r.list->LaidOutRect(4).top + 1, 11);
}

TEST(CUISList, AutoCalcGrowsTheCellAndTextsCanBeOwned) {
    ListEnv l(LS_AUTOCALC, kColumns, 0);
    l.list->SetRenderer(nullptr, [](CUISList*, int32_t index, int32_t* w, int32_t* h) {
        *w = 20;
        *h = 10 + index * 4;
    });
    l.list->SetFreeItem(FreeItemText);
    ASSERT_EQ(l.list->AddItem(StrDuplicate("one"), nullptr, 0, 0, 0, 1), nullptr);
    ASSERT_EQ(l.list->AddItem(StrDuplicate("two"), nullptr, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(l.list->ItemHeight(), 14);
    EXPECT_STREQ(l.list->Items()[1].text, "two");
    l.list->RemoveItems(0, 1, 1);  // the free function gives the text back (the leak check sees it)
    EXPECT_STREQ(l.list->Items()[0].text, "two");
    EXPECT_EQ(StrDuplicate(nullptr), nullptr);
}

void FillItem(CUISList* list, int32_t index, CDC* dc, const TRect16& rect) {
    dc->FillRect(rect, 0x100 + list->Items()[index].user1);
}

TEST(CUISList, ItemsAreDrawnInTheirCells) {
    ListEnv l(0, kColumns, 10);
    l.list->SetBackground(TColor{0, 0, 0, 0});
    l.list->SetRenderer(FillItem, nullptr);
    l.list->LayoutItems(3, 0, 0, 0);
    l.env.Settle();
    EXPECT_EQ(l.env.BackPixel(11, 11), 0x103u);  // item 3 at the top-left cell
    EXPECT_EQ(l.env.BackPixel(33, 35), 0x108u);  // item 8 at the bottom of the second column
    EXPECT_EQ(l.env.BackPixel(31, 11), 0u);      // the gap shows the background
    EXPECT_EQ(std::string(l.list->GetClassName()), "CUISList");
}

// The default renderer breaks a text for a bitmap font back to its last space, one line per
// character height plus the font's line gap, below the icon.
TEST(CUISList, DefaultRendererMeasuresIconAndBrokenText) {
    uint8_t header[kFontHeaderSize] = {};
    header[32] = 8;  // character height
    header[40] = 2;  // line gap
    for (int c = 0; c < 256; ++c) header[50 + c] = 5;
    CBMPFont font;
    ASSERT_EQ(font.Attach(nullptr, header), nullptr);
    ListEnv l(LS_TEXTONLY | LS_ICONONLY, kColumns, 0);
    l.list->SetRenderer(ListDrawDefault, ListMeasureDefault);
    l.list->SetFonts(&font, nullptr, nullptr);
    CBitmap icon;
    icon.Create(10, 6, PIXEL_555, nullptr, 1);
    struct Case {
        const char* text;
        CBitmap* image;
        int32_t height;
    };
    const Case cases[] = {
        {"aa bb cc", nullptr, 2 + 2 + 3 * 10},  // "aa", "bb", "cc": four characters fit in 20
        {"abcdefgh", nullptr, 2 + 2 + 2 * 10},  // no space: broken inside the word
        {"  x", &icon, 6 + 2 + 2 + 10},         // leading spaces skipped
        {nullptr, &icon, 6 + 2 + 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(l.list->AddItem(c.text, c.image, 0, 0, 0, 0), nullptr);
        int32_t w = 0, h = 0;
        ListMeasureDefault(l.list, 0, &w, &h);
        EXPECT_EQ(w, 20);
        EXPECT_EQ(h, c.height) << (c.text ? c.text : "(none)");
    }
    l.list->SetFonts(nullptr, nullptr, nullptr);  // no font: no text
    int32_t w = 0, h = 0;
    ListMeasureDefault(l.list, 3, &w, &h);
    EXPECT_EQ(h, 4);
}

}  // namespace ui_list_test
