#include "engine/ui/ui_text.h"

#include "engine/graphics/dc.h"
#include "engine/graphics/text_encoding.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_spin_button.h"
#include "engine/ui/ui_test_support.h"
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_text_test {

using ui_test::NoteWindow;
using window_test::DesktopEnv;
using window_test::R;

// Every character is a 6-pixel cell holding a 4 x 8 glyph; lines are 10 pixels high.
class CellFont : public CGlyphFont {
public:
    std::u16string drawn;
    const uint8_t* GetInfoBlock1(uint32_t*) const override { return nullptr; }
    const uint8_t* GetInfoBlock2(uint32_t*) const override { return nullptr; }
    uint32_t GetDefaultChar() const override { return '?'; }
    void GetFace(TFaceQuery* out) const override { *out = TFaceQuery{}; }
    ErrName SelectFace(const TFaceQuery&) override { return nullptr; }
    bool HasFace(const TFaceQuery&) const override { return true; }
    void GetMetrics(float out[kGlyphFontMetrics]) const override {
        for (int i = 0; i < kGlyphFontMetrics; ++i) out[i] = 0;
        out[0] = 8;
        out[2] = 8;
        out[4] = 2;
    }
    bool HasFlags(uint32_t) const override { return false; }
    bool HasChar(uint32_t) const override { return true; }
    void GetCharABC(uint32_t, float out[3]) override {
        out[0] = 1;
        out[1] = 4;
        out[2] = 1;
    }
    void GetCharBox(uint32_t, float out[4]) override {
        out[0] = 0;
        out[1] = -8;
        out[2] = 3;
        out[3] = -1;
    }
    float GetKerning(uint32_t, uint32_t) override { return 0; }
    ErrName DrawChar(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t pixel) override {
        drawn.push_back(static_cast<char16_t>(ch));
        dc->FillRect(R(x, y, x + 3, y + 7), pixel);
        return nullptr;
    }
    bool Layout(const char16_t* text, int32_t count, char16_t*, int32_t*, int32_t* starts, int32_t* ends, int32_t* classes,
                int32_t capacity) override {
        if (count < 0) {
            count = 0;
            while (text[count]) ++count;
        }
        if (count >= capacity) return false;
        for (int32_t i = 0; i <= count; ++i) {
            if (starts) starts[i] = 6 * i + (i < count ? 1 : 0);
            if (ends) ends[i] = 6 * i;
            if (classes) classes[i] = i == count ? -1 : (text[i] == u' ' ? 2 : 1);
        }
        return true;
    }
    char16_t* CopyText(const char16_t*, char16_t*, int32_t) override { return nullptr; }
};

// A text control at (10, 10), 60 x 30 pixels (ten cells by three lines), in a parent that
// receives its notifications.
struct TextEnv {
    explicit TextEnv(uint32_t style, int32_t maximumLength = 64, int32_t undoSize = 1024) : buffer(static_cast<size_t>(maximumLength), 0) {
        parent = new NoteWindow(env.desktop, R(0, 0, 299, 199));
        text = new CUITextW(parent, R(10, 10, 69, 39), WS_VISIBLE | style, 30, 0);
        EXPECT_EQ(text->Create(buffer.data(), maximumLength, &font, nullptr, undoSize), nullptr);
    }
    void Type(const std::u16string& s) {
        for (char16_t c : s) text->OnKey(EV_CHAR, 0, c);
    }
    void Key(uint32_t vk) { text->OnKey(EV_KEYDOWN, vk, 0); }
    std::string Utf8() const {
        char out[256];
        EXPECT_EQ(text->GetText(out, sizeof out), nullptr);
        return out;
    }
    std::u16string Raw() const { return std::u16string(text->Text(), static_cast<size_t>(text->Length())); }
    std::vector<intptr_t> Notes(uint32_t code) {
        env.ws.Update();
        std::vector<intptr_t> out;
        for (const ui_test::Note& n : parent->With(code)) out.push_back(n.p1);
        parent->notes.clear();
        return out;
    }

    DesktopEnv env;
    CellFont font;
    std::vector<char16_t> buffer;
    NoteWindow* parent = nullptr;
    CUITextW* text = nullptr;
};

constexpr uint32_t kEditor = TS_EDIT | TS_UNDO | TS_MULTILINE;

TEST(CUITextW, TypedCharactersShareOneUndoRecord) {
    TextEnv t(kEditor);
    t.Type(u"abc");
    EXPECT_EQ(t.text->UndoRecordCount(), 1);
    t.Type(u"\x1a");  // Ctrl+Z
    EXPECT_EQ(t.Utf8(), "");
    EXPECT_EQ(t.text->RedoRecordCount(), 1);
    t.Type(u"\x19");  // Ctrl+Y
    EXPECT_EQ(t.Utf8(), "abc");
    EXPECT_EQ(t.text->Cursor(), 3);
    EXPECT_EQ(t.text->Redo(), ERR_CANNOTREDO);

    // A cursor move between two characters splits them.
    TextEnv s(kEditor);
    s.Type(u"a");
    s.Key(37);
    s.Key(39);
    s.Type(u"b");
    EXPECT_EQ(s.text->UndoRecordCount(), 2);
    EXPECT_EQ(s.text->Undo(), nullptr);
    EXPECT_EQ(s.Utf8(), "a");
    EXPECT_EQ(s.text->Undo(), nullptr);
    EXPECT_EQ(s.Utf8(), "");
    EXPECT_EQ(s.text->Undo(), ERR_CANNOTUNDO);
    // Both come back in order.
    EXPECT_EQ(s.text->Redo(), nullptr);
    EXPECT_EQ(s.text->Redo(), nullptr);
    EXPECT_EQ(s.Utf8(), "ab");

    // Typing after an undo discards what could be redone.
    TextEnv r(kEditor);
    r.Type(u"ab");
    r.Type(u"\x1a");
    r.Type(u"x");
    EXPECT_EQ(r.text->Redo(), ERR_CANNOTREDO);
    EXPECT_EQ(r.Utf8(), "x");

    // Without UNDO nothing is recorded.
    TextEnv n(TS_EDIT);
    n.Type(u"ab");
    EXPECT_EQ(n.text->Undo(), ERR_CANNOTUNDO);
    EXPECT_EQ(n.text->Redo(), ERR_CANNOTREDO);
}

TEST(CUITextW, UndoRestoresReplacedAndDeletedText) {
    TextEnv t(kEditor);
    ASSERT_EQ(t.text->SetText("hello world", 0), nullptr);
    EXPECT_EQ(t.text->UndoRecordCount(), 0);  // SetText starts a fresh history
    t.text->SetCursor(6, 0, 0);
    t.text->SetCursor(11, 0, 1);
    t.Type(u"there");  // replaces "world": one record with the removed text, then the typing
    t.Key(8);          // Backspace
    EXPECT_EQ(t.Utf8(), "hello ther");
    EXPECT_EQ(t.text->Undo(), nullptr);
    EXPECT_EQ(t.Utf8(), "hello there");
    while (t.text->Undo() == nullptr) {
    }
    EXPECT_EQ(t.Utf8(), "hello world");
    while (t.text->Redo() == nullptr) {
    }
    EXPECT_EQ(t.Utf8(), "hello ther");
}

TEST(CUITextW, AFullHistoryDropsItsOldestRecords) {
    // Room for three empty-start records of typing (16 bytes each).
    TextEnv t(kEditor, 64, 48);
    for (char16_t c : std::u16string(u"abcd")) {
        t.Type(std::u16string(1, c));
        t.Key(37);
        t.Key(39);
    }
    EXPECT_EQ(t.text->UndoRecordCount(), 3);  // "a" went
    EXPECT_LE(t.text->UndoBytesUsed(), 48);
    // An undone change keeps its text for redo, which needs room too: undoing "d" drops "b".
    EXPECT_EQ(t.text->Undo(), nullptr);
    EXPECT_EQ(t.text->UndoRecordCount(), 1);
    EXPECT_EQ(t.text->Undo(), nullptr);
    EXPECT_EQ(t.Utf8(), "ab");
    EXPECT_EQ(t.text->Undo(), ERR_CANNOTUNDO);
    EXPECT_EQ(t.text->Redo(), nullptr);
    EXPECT_EQ(t.text->Redo(), nullptr);
    EXPECT_EQ(t.Utf8(), "abcd");
    EXPECT_EQ(t.text->Redo(), ERR_CANNOTREDO);

    // A change whose record cannot get room is made without one, and the history that no
    // longer fits the text is emptied.
    TextEnv s(kEditor, 64, 16);
    s.Type(u"ab");
    EXPECT_EQ(s.text->UndoRecordCount(), 1);
    s.Key(8);  // removing a character needs 18 bytes
    EXPECT_EQ(s.Utf8(), "a");
    EXPECT_EQ(s.text->Undo(), ERR_CANNOTUNDO);
    EXPECT_EQ(s.Utf8(), "a");
}

TEST(CUITextW, MaximumLengthTenHoldsEight) {
    TextEnv t(TS_EDIT, 10);
    t.Type(u"123456789");
    EXPECT_EQ(t.Utf8(), "12345678");
    EXPECT_EQ(t.Notes(TN_TOOLONG).size(), 1u);
    EXPECT_EQ(t.text->SetText("123456789", 0), ERR_BUFFEROVERFLOW);
    EXPECT_EQ(t.Utf8(), "12345678");
    EXPECT_EQ(t.text->Paste(u"x"), ERR_BUFFEROVERFLOW);
    char small[4];
    EXPECT_EQ(t.text->GetText(small, sizeof small), ERR_BUFFEROVERFLOW);
    EXPECT_EQ(t.text->GetTextBytes(small, sizeof small), ERR_BUFFEROVERFLOW);
}

TEST(CUITextW, LineEndsAreNormalised) {
    struct Case {
        const char16_t* pasted;
        const char* stored;
        int32_t lines;
    };
    const Case cases[] = {
        {u"a\r\nb", "a\nb", 2}, {u"a\n\rb", "a\nb", 2}, {u"a\rb", "a\nb", 2},
        {u"a\r\n\r\nb", "a\n\nb", 3}, {u"a\n\nb", "a\n\nb", 3}, {u"a\r\r\nb", "a\n\nb", 3},
    };
    for (const Case& c : cases) {
        TextEnv t(kEditor);
        ASSERT_EQ(t.text->Paste(c.pasted), nullptr);
        EXPECT_EQ(t.Utf8(), c.stored);
        EXPECT_EQ(t.text->GetLineCount(), c.lines);
        EXPECT_EQ(t.text->Cursor(), t.text->Length());
    }
}

TEST(CUITextW, SoftBreaksRewrapAndNeverLeave) {
    TextEnv t(kEditor);
    t.text->SetWrapWidth(30);  // five cells
    ASSERT_EQ(t.text->SetText("hello world again", 0), nullptr);
    EXPECT_EQ(t.Raw(), u"hello\uFFFFworld\uFFFFagain");
    EXPECT_EQ(t.text->GetLineCount(), 3);
    EXPECT_EQ(t.Utf8(), "hello world again");
    // Text before the paragraph moves every break.
    ASSERT_EQ(t.text->InsertText(0, 0, u"ab ", -1, 0), nullptr);
    EXPECT_EQ(t.Raw(), u"ab\uFFFFhello\uFFFFworld\uFFFFagain");
    EXPECT_EQ(t.text->GetLineCount(), 4);
    // A hard break ends the paragraph; the next one is wrapped on its own.
    ASSERT_EQ(t.text->InsertText(2, 3, u"\n", -1, 0), nullptr);
    EXPECT_EQ(t.Raw(), u"ab\nhello\uFFFFworld\uFFFFagain");
    ASSERT_EQ(t.text->InsertText(3, 15, nullptr, 0, 0), nullptr);
    EXPECT_EQ(t.Raw(), u"ab\nagain");
    EXPECT_EQ(t.text->GetLineCount(), 2);
    // Copying hands hard breaks out as CR LF and soft ones as spaces.
    ASSERT_EQ(t.text->SetText("aaaa bbbb", 0), nullptr);
    t.text->SelectAll();
    char16_t out[32];
    EXPECT_EQ(t.text->Copy(out, 32), nullptr);
    EXPECT_EQ(std::u16string(out), u"aaaa bbbb");
    ASSERT_EQ(t.text->Paste(u"x\ny"), nullptr);
    t.text->SelectAll();
    EXPECT_EQ(t.text->Copy(out, 32), nullptr);
    EXPECT_EQ(std::u16string(out), u"x\r\ny");
    EXPECT_EQ(t.text->Copy(out, 3), ERR_BUFFERTOOSMALL);
    EXPECT_EQ(std::u16string(out), u"x");  // cut before the pair that did not fit
}

TEST(CUITextW, NumberFieldsStayInRange) {
    TextEnv t(TS_EDIT | TS_NUMBER);
    ASSERT_EQ(t.text->SetText("95", 0), nullptr);
    TEvent spin;
    spin.code = SPIN_CHANGE;
    spin.p1 = 10;
    t.text->OnEvent(&spin);
    EXPECT_EQ(t.Utf8(), "100");
    spin.code = SPIN_CHANGE;  // the control passed the record on with the parent offset added
    spin.p1 = -300;
    t.text->OnEvent(&spin);
    EXPECT_EQ(t.Utf8(), "0");
    ASSERT_EQ(t.text->SetText("250", 0), nullptr);
    EXPECT_EQ(t.text->ClampNumber(), 100);
    EXPECT_EQ(t.Utf8(), "100");
    t.text->SetNumberRange(-5, 5);
    ASSERT_EQ(t.text->SetText("-9", 0), nullptr);
    EXPECT_EQ(t.text->ClampNumber(), -5);
    // Only digits and "-" can be typed.
    ASSERT_EQ(t.text->SetText("", 0), nullptr);
    t.Type(u"1a -2");
    EXPECT_EQ(t.Utf8(), "1-2");
    TextEnv plain(TS_EDIT);
    EXPECT_EQ(plain.text->ClampNumber(), -1);
}

TEST(CUITextW, FiltersAllowOrRefuseTheirCharacters) {
    struct Case {
        const char16_t* filter;  // null: the default filter
        char16_t typed;
        bool accepted;
    };
    static const char16_t kDigits[] = u"+0123";
    const Case cases[] = {
        {nullptr, u'&', false}, {nullptr, u'a', true}, {nullptr, u';', false}, {nullptr, u' ', true},
        {kDigits, u'2', true},  {kDigits, u'0', true}, {kDigits, u'5', false}, {kDigits, u'+', false},
    };
    for (const Case& c : cases) {
        TextEnv t(TS_EDIT);
        if (c.filter) t.text->SetFilter(c.filter);
        else EXPECT_EQ(t.text->UseDefaultCharFilter(), 1);
        EXPECT_EQ(t.text->UseDefaultCharFilter(), 0);
        t.text->OnKey(EV_CHAR, 0, c.typed);
        EXPECT_EQ(t.text->Length(), c.accepted ? 1 : 0) << static_cast<int>(c.typed);
        const std::vector<intptr_t> refused = t.Notes(TN_FILTERED);
        EXPECT_EQ(refused, c.accepted ? std::vector<intptr_t>{} : std::vector<intptr_t>{c.typed});
        // An inserted or refused character ends here; the parent sees no character.
        EXPECT_TRUE(t.parent->keys.empty());
    }
}

TEST(CUITextW, KeysMoveSelectAndEdit) {
    TextEnv t(TS_EDIT | TS_MULTILINE);
    ASSERT_EQ(t.text->SetText("one two\nthree", 0), nullptr);
    t.Key(35);  // End of line
    EXPECT_EQ(t.text->Cursor(), 7);
    t.Key(40);  // Down goes to the nearest column: the end of the shorter line
    EXPECT_EQ(t.text->Cursor(), 13);
    t.env.ws.keysDown = {kVirtualKeyCtrl};
    t.Key(36);  // Ctrl+Home
    EXPECT_EQ(t.text->Cursor(), 0);
    t.Key(39);  // Ctrl+Right: one word
    EXPECT_EQ(t.text->Cursor(), 4);
    t.env.ws.keysDown = {kVirtualKeyShift};
    t.Key(39);
    t.Key(39);
    EXPECT_EQ(t.text->SelectionStart(), 4);
    EXPECT_EQ(t.text->SelectionEnd(), 6);
    t.env.ws.keysDown.clear();
    t.Key(46);  // Delete removes the selection
    EXPECT_EQ(t.Utf8(), "one o\nthree");
    t.Key(13);  // Enter in a multi-line editor breaks the line
    EXPECT_EQ(t.Utf8(), "one \no\nthree");
    EXPECT_EQ(t.text->GetLineCount(), 3);
    // In a one-line field Enter and the vertical arrows are reported instead.
    TextEnv f(TS_EDIT);
    f.Key(13);
    f.Key(38);
    EXPECT_EQ(f.Notes(TN_ENTER).size(), 1u);
    f.Key(40);
    EXPECT_EQ(f.Notes(TN_DOWN).size(), 1u);
    EXPECT_EQ(f.parent->keys.size(), 3u);  // key downs always go on
    f.text->OnKey(EV_KEYUP, 27, 0);
    EXPECT_EQ(f.Notes(TN_ESCAPE).size(), 1u);
    // A label takes no typing.
    TextEnv label(TS_CURSOR);
    label.Type(u"a");
    EXPECT_EQ(label.text->Length(), 0);
}

TEST(CUITextW, FocusLossAndDrawing) {
    TextEnv t(TS_EDIT | TS_SECURE);
    ASSERT_EQ(t.text->SetText("secret", 0), nullptr);
    t.env.desktop->SetFocus(t.text);
    EXPECT_EQ(t.Notes(TN_FOCUSGAINED).size(), 1u);
    t.text->SelectAll();
    // A password field neither copies nor cuts, and draws masks.
    char16_t out[16] = {u'x', 0};
    EXPECT_EQ(t.text->Copy(out, 16), nullptr);
    EXPECT_EQ(t.text->Cut(out, 16), nullptr);
    EXPECT_EQ(out[0], u'x');
    EXPECT_EQ(t.Utf8(), "secret");
    t.env.Settle();
    EXPECT_FALSE(t.font.drawn.empty());
    EXPECT_EQ(t.font.drawn.find_first_not_of(u'*'), std::u16string::npos);
    EXPECT_EQ(t.env.BackPixel(11, 10), 0u);  // selected characters in white on black
    // Losing the focus with a selection puts the cursor at 0.
    t.env.desktop->SetFocus(nullptr);
    EXPECT_EQ(t.text->Cursor(), 0);
    EXPECT_EQ(t.text->SelectionEnd(), 0);
    EXPECT_EQ(t.Notes(TN_FOCUSLOST).size(), 1u);
    // A disabled control draws nothing.
    t.font.drawn.clear();
    t.text->ModifyStyle(WS_DISABLED, 0, 1);
    t.env.Settle();
    EXPECT_TRUE(t.font.drawn.empty());
    t.text->ModifyStyle(0, WS_DISABLED | TS_SECURE, 1);
    t.env.Settle();
    EXPECT_NE(t.font.drawn.find(u"secret"), std::u16string::npos);
}

TEST(CUITextW, MouseClickPlacesTheCursorAndDoubleClickSelectsAWord) {
    TextEnv t(TS_EDIT);
    ASSERT_EQ(t.text->SetText("ab cd", 0), nullptr);
    t.text->OnMouse(EV_LBUTTONDOWN, TPoint16{33, 15});  // near the gap before "d" (x 24 in the text)
    EXPECT_EQ(t.env.desktop->GetFocus(), t.text);
    EXPECT_EQ(t.text->Cursor(), 4);
    t.text->OnMouse(EV_MOUSEMOVE, TPoint16{12, 15});  // dragging selects back to the start
    EXPECT_EQ(t.text->SelectionStart(), 0);
    EXPECT_EQ(t.text->SelectionEnd(), 4);
    t.text->OnMouse(EV_LBUTTONUP, TPoint16{12, 15});
    t.text->SetCursor(4, 0, 0);
    t.text->OnMouse(EV_LBUTTONDBL, TPoint16{33, 15});
    EXPECT_EQ(t.text->SelectionStart(), 3);
    EXPECT_EQ(t.text->SelectionEnd(), 5);
    t.text->OnMouse(EV_LBUTTONUP, TPoint16{33, 15});
    EXPECT_EQ(t.env.desktop->GetCapture(), nullptr);
}

TEST(CUITextW, ClipboardKeysRoundTripThroughTheClipboard) {
    SetClipboard(std::make_unique<CMemoryClipboard>());
    TextEnv from(TS_EDIT | TS_MULTILINE);
    TextEnv to(TS_EDIT | TS_MULTILINE);
    ASSERT_EQ(from.text->SetText("one\ntw\xc3\xb6", 0), nullptr);  // a non-ASCII character crosses as UTF-8
    EXPECT_TRUE(ApplyClipboardKey(from.text, 'A', true, false));
    EXPECT_TRUE(ApplyClipboardKey(from.text, 'C', true, false));
    std::string held;
    ASSERT_TRUE(GetClipboard()->GetText(&held));
    EXPECT_EQ(held, "one\ntw\xc3\xb6");
    EXPECT_TRUE(ApplyClipboardKey(to.text, 45, false, true));  // Shift+Insert
    EXPECT_EQ(to.Utf8(), "one\ntw\xc3\xb6");
    EXPECT_EQ(to.text->GetLineCount(), 2);
    EXPECT_TRUE(ApplyClipboardKey(from.text, 46, false, true));  // Shift+Delete cuts
    EXPECT_EQ(from.Utf8(), "");
    EXPECT_FALSE(ApplyClipboardKey(from.text, 'Q', true, false));
    EXPECT_FALSE(ApplyClipboardKey(from.parent, 'C', true, false));
    // A label copies but takes no paste.
    TextEnv label(TS_CURSOR | TS_SELECTION);
    ASSERT_EQ(label.text->SetText("fixed", 0), nullptr);
    EXPECT_TRUE(ApplyClipboardKey(label.text, 'V', true, false));
    EXPECT_EQ(label.Utf8(), "fixed");
    // Paste cuts a long clipboard text to the buffer.
    char16_t small[4];
    GetClipboard()->SetText("abcdef");
    EXPECT_EQ(PasteTextFromClipboard(small, 4), 1);
    EXPECT_EQ(std::u16string(small), u"abc");
    SetClipboard(nullptr);
    EXPECT_EQ(PasteTextFromClipboard(small, 4), 0);
    EXPECT_EQ(small[0], 0);
}

TEST(CUITextW, ScrollBarsFollowTheLinesAndTheWheel) {
    for (const bool tight : {false, true}) {
        TextEnv t(TS_EDIT | TS_MULTILINE | (tight ? TS_TIGHTVSCROLL : 0));
        auto* bar = new CUIScroll(t.parent, R(80, 10, 89, 39), WS_VISIBLE | SBS_VSCROLL, 41, 0);
        t.text->SetScrollIds(0, 41);
        TEvent open;
        open.code = EV_STORELAYOUT;
        t.text->OnEvent(&open);
        EXPECT_TRUE(bar->HasStyle(SBS_AUTOMOVE | SBS_AUTODISABLE));
        ASSERT_EQ(t.text->SetText("1\n2\n3\n4\n5\n6", 0), nullptr);
        EXPECT_EQ(bar->Maximum(), tight ? 3 : 5);  // three lines show at once
        EXPECT_EQ(bar->Page(), 3);
        t.Key(35);
        t.env.ws.keysDown = {kVirtualKeyCtrl};
        t.Key(35);  // Ctrl+End: the last line comes into view
        t.env.ws.keysDown.clear();
        EXPECT_EQ(t.text->FirstLine(), 3);
        EXPECT_EQ(bar->Position(), 3);
        TEvent wheel;
        wheel.code = EV_WHEEL;
        wheel.p2 = 10;
        t.text->OnEvent(&wheel);
        EXPECT_EQ(t.text->FirstLine(), 0);
        EXPECT_EQ(bar->Position(), 0);
        EXPECT_TRUE(t.text->Caret().left > t.text->Caret().right);  // the cursor's line is out of view
    }
}

TEST(CUITextW, BlinkingFollowsTheFocusAndTheCursor) {
    TextEnv t(TS_EDIT);
    t.env.desktop->SetFocus(t.text);
    t.env.ws.Update();
    const bool shown = t.text->HasStyle(TS_CURSORVISIBLE);
    t.env.ws.now += kTextBlinkInterval;
    t.env.ws.Update();
    EXPECT_NE(t.text->HasStyle(TS_CURSORVISIBLE), shown);  // toggled
    t.Type(u"a");  // a cursor move shows the cursor and skips the next toggle
    EXPECT_TRUE(t.text->HasStyle(TS_CURSORVISIBLE));
    t.env.ws.now += kTextBlinkInterval;
    t.env.ws.Update();
    EXPECT_TRUE(t.text->HasStyle(TS_CURSORVISIBLE));
    EXPECT_EQ(CUITextW::LiveCount(), 1);
}

}  // namespace ui_text_test
