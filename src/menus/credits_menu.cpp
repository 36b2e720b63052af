/*
 * Scrolls the credits text upwards inside a clipping window and shows a picture when a known word
 * is typed. Open loads the text and takes step 0; after that ScrollStep posts its own next step,
 * so a path that posts nothing would stop the scrolling for good. Hiding a picture and forgetting
 * typed letters also run on delayed events, which carry a counter so that outdated ones are
 * ignored. The typed word names a section of the layout file, which holds the picture's file and
 * its transparent point.
 */
#include "menus/credits_menu.h"

#include "engine/core/hash_ini.h"
#include "engine/files/file_utils.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_text.h"
#include "menus/data_paths.h"
#include "menus/main_menu.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace credits_menu_detail {

constexpr size_t kWordBuffer = 517;

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and a tall
// text would seem to end above the screen.
int16_t CreditsClamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// "x, y": two decimal numbers separated by a comma, blanks allowed before each.
bool ParsePoint(const char* text, TPoint16* out) {
    // Values are gathered here and copied to the result at the very end, so a failed parse leaves
    // the caller's point alone. "12, -3" gives 12 and -3, while "12" fails at the missing comma.
    int32_t v[2] = {0, 0};
    const char* p = text;
    for (int i = 0; i < 2; ++i) {
        while (*p == ' ' || *p == '\t') ++p;
        bool negative = false;
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        int64_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            n = n * 10 + (*p++ - '0');
            // Checked after each digit, so n can't overflow however long the number is; the lowest
            // value accepted is -32767.
            if (n > 32767) return false;
        }
        v[i] = static_cast<int32_t>(negative ? -n : n);
        if (i == 0) {
            while (*p == ' ' || *p == '\t') ++p;
            if (*p++ != ',') return false;
        }
    }
    while (*p == ' ' || *p == '\t') ++p;
    // Anything but blanks after the second number makes the whole text invalid.
    if (*p) return false;
    *out = TPoint16{static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1])};
    return true;
}

void SwitchToMainMenu() {
    if (CZRUIMenuFrame* frame = GetMenuFrame()) frame->SwitchMenu(new CZRUIMainMenu());
}

}  // namespace credits_menu_detail

using namespace credits_menu_detail;

ZR_IMPLEMENT_CLASS(CZRUICreditsMenu, CZRUIMenu, "CZRUICreditsMenu")

TCreditsTiming CreditsTiming(int32_t pixelsPerSecond) {
    TCreditsTiming t;
    t.pixelsPerSecond = std::clamp(pixelsPerSecond, 1, 800);
    // The delay stays between 25 and 500 ms and the step makes up for it. 100 pixels per second
    // would need 10 ms, so it becomes 25 ms with 100 * 25 / 1000 = 2 pixels; 1 per second becomes
    // 500 ms with the minimum step of 1 pixel.
    t.interval = std::clamp(1000 / t.pixelsPerSecond, 25, 500);
    t.pixelsPerStep = std::max(1, t.pixelsPerSecond * t.interval / 1000);
    return t;
}

CZRUICreditsClip::CZRUICreditsClip(CWindow* parent, const TRect16& rect) : CWindow(parent, &rect, WS_VISIBLE | WS_TRANSPARENT) {}

void CZRUICreditsClip::OnMouse(uint32_t code, TPoint16 point) {
    // Both forms of the click are passed on in the offset form, the one that the menu's OnMouse
    // tests for.
    if ((code == EV_LBUTTONDOWN || code == EV_LBUTTONDOWN + EV_PARENT_OFFSET) && m_Parent)
        m_Parent->OnMouse(EV_LBUTTONDOWN + EV_PARENT_OFFSET, point);
}

CZRUICreditsPicture::CZRUICreditsPicture(CWindow* parent, const TRect16& rect)
    : CWindow(parent, &rect, WS_VISIBLE | WS_TRANSPARENT) {}

CZRUICreditsPicture::~CZRUICreditsPicture() { delete m_Bitmap; }

void CZRUICreditsPicture::Clear() {
    delete m_Bitmap;
    m_Bitmap = nullptr;
    m_Transparent = TPoint16{-1, -1};
}

// Takes ownership of the bitmap: it is deleted by Clear, by the next SetPicture or with the
// window.
void CZRUICreditsPicture::SetPicture(CBitmap* bitmap, TPoint16 transparent) {
    Clear();
    m_Bitmap = bitmap;
    m_Transparent = transparent;
}

void CZRUICreditsPicture::Draw(CDC* dc, const TRect16&) {
    if (!m_Bitmap) return;
    // Centres the bitmap in the inclusive rectangle; a larger one sticks out evenly, so 120 pixels
    // in 100 start 10 to the left.
    const int32_t x = m_Rect.left + ((int32_t{m_Rect.right} - m_Rect.left + 1) - m_Bitmap->Width()) / 2;
    const int32_t y = m_Rect.top + ((int32_t{m_Rect.bottom} - m_Rect.top + 1) - m_Bitmap->Height()) / 2;
    const bool keyed = m_Transparent.x != -1 && m_Transparent.y != -1;
    // The transparent colour is whatever the bitmap has at the given point; -1 in either
    // coordinate means that no colour is left out.
    const uint32_t key = keyed ? m_Bitmap->GetPixel(m_Transparent.x, m_Transparent.y) : kNoPixel;
    dc->Blit(m_Bitmap, x, y, m_Bitmap->Width(), m_Bitmap->Height(), 0, 0, key, nullptr);
}

intptr_t CZRUICreditsPicture::OnEvent(TEvent* event) {
    if (event->code == kCreditsHideEvent) {
        // A later picture has its own hide event.
        if (static_cast<uint32_t>(event->p1) == counter) {
            Clear();
            Invalidate(nullptr, 0);
        }
        return 0;
    }
    return CWindow::OnEvent(event);
}

ErrName CZRUICreditsMenu::LoadMenuTemplate() { return LoadLayout(kCreditsLayout); }

void CZRUICreditsMenu::Open() {
    // A failed load leads back to the main menu without starting the scroll steps.
    if (LoadCredits()) SwitchToMainMenu();
    else ScrollStep(0);
    CZRUIMenu::Open();
}

ErrName CZRUICreditsMenu::LoadCredits() {
    m_Text = GetControlAs<CUITextW>(kCreditsText);
    m_Word = GetControlAs<CUITextW>(kCreditsWord);
    if (!m_Text) return ERR_UNKNOWN;
    CDesktop* desktop = Desktop();
    if (m_Word) {
        // Starts the repeating check that keeps the focus on the word box, so that typed letters
        // reach it.
        PostEvent(this, kCreditsFocusEvent, 0, 0, kCreditsFocusDelay);
        if (desktop && desktop->GetFocus() != m_Word) desktop->SetFocus(m_Word);
    }
    // The rectangle is read before the text is moved, since the picture and the clip window both
    // take over the text's original place.
    const TRect16 area = m_Text->Rect();
    m_Picture = new CZRUICreditsPicture(this, area);
    m_Clip = new CZRUICreditsClip(this, area);
    // The text becomes a child of the clip window, which is what bounds the visible part while it
    // scrolls.
    RemoveChild(m_Text, 0);
    m_Clip->AddChild(m_Text, 1);

    CHashIni ini(32, 128);
    if (ini.Load(kCreditsLayout)) return ERR_UNKNOWN;
    char path[1024] = {};
    if (ini.GetString(kCreditsSection, "Text", path, sizeof path) || !DataPathInside(path)) return ERR_UNKNOWN;
    int32_t unicode = 0, pixelsPerSecond = 1;
    // A missing or unreadable value falls back to 8-bit text, and likewise to a speed of 1 below.
    if (ini.GetInt(kCreditsSection, "UniCode", &unicode)) unicode = 0;
    if (ini.GetInt(kCreditsSection, "PixPerSec", &pixelsPerSecond)) pixelsPerSecond = 1;
    m_Timing = CreditsTiming(pixelsPerSecond);

    ErrName err = nullptr;
    uint32_t size = 0;
    std::unique_ptr<char[]> data = ReadWholeFile(path, &err, &size);
    if (!data) return ERR_UNKNOWN;
    if (unicode) {
        // Little-endian 16-bit characters; a byte-order mark is not part of the text.
        std::vector<char16_t> wide;
        // Room for the characters and the closing zero. The low byte comes first, so 0x41 0x04
        // gives 0x0441; an odd last byte is dropped.
        wide.reserve(size / 2 + 1);
        for (uint32_t i = 0; i + 1 < size; i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8));
        if (!wide.empty() && wide.front() == 0xFEFF) wide.erase(wide.begin());
        wide.push_back(0);
        err = m_Text->SetTextClearingUndo(wide.data(), 0);
    } else {
        err = m_Text->SetText(data.get(), 0);
    }
    if (err) return err;
    // The same start that ScrollStep computes for step 0, so the first step doesn't move the text.
    // The bottom is inclusive: 20 lines of 16 pixels end at top + 319.
    const int32_t top = int32_t{m_Clip->Rect().bottom} - 1;
    m_Text->SetRect(TRect16{area.left, CreditsClamp16(top), area.right,
                            CreditsClamp16(int64_t{top} + int64_t{m_Text->GetLineCount()} * m_Text->LineHeight() - 1)},
                    1, 1);
    return nullptr;
}

void CZRUICreditsMenu::ScrollStep(int32_t n) {
    if (!m_Text || !m_Clip) return;
    if (!m_Paused) {
        const TRect16 r = m_Text->Rect();
        // The position comes from the step number and not from the last position, so errors can't
        // add up. With the clip's bottom at 400 and 2 pixels a step, step 3 puts the top at 393.
        const int64_t top = int64_t{m_Clip->Rect().bottom} - 1 - int64_t{m_Timing.pixelsPerStep} * n;
        const int64_t dy = top - r.top;
        m_Text->SetRect(TRect16{r.left, CreditsClamp16(top), r.right, CreditsClamp16(r.bottom + dy)}, 0, 1);
        // The area the text left and the one it entered are drawn again.
        m_Clip->Invalidate(nullptr, 0);
    }
    if (m_Text->Rect().bottom > 0) {
        // While paused the same n is posted again, so the text resumes exactly where it stopped.
        PostEvent(this, kCreditsStepEvent, m_Paused ? n : n + 1, 0,
                  n == 0 ? kCreditsFirstStepDelay : static_cast<uint32_t>(m_Timing.interval));
    } else {
        // The whole text has passed the top: it starts again from below after a pause.
        PostEvent(this, kCreditsStepEvent, 1, 0, kCreditsRestartDelay);
    }
}

void CZRUICreditsMenu::OnMouse(uint32_t code, TPoint16 point) {
    if (code == EV_LBUTTONDOWN + EV_PARENT_OFFSET && m_Clip) {
        const TRect16& c = m_Clip->Rect();
        // Clicks outside the clip window don't pause. One inside toggles the pause and throws away
        // the letters typed so far.
        if (point.x >= c.left && point.x <= c.right && point.y >= c.top && point.y <= c.bottom) {
            m_Paused = !m_Paused;
            if (m_Word) m_Word->SetText("", 1);
        }
    }
    CUIDialog::OnMouse(code, point);
}

void CZRUICreditsMenu::ShowWordPicture() {
    char word[kWordBuffer] = {};
    // Reads the word box without a null check, so callers must test m_Word first, as OnKey does.
    m_Word->GetText(word, sizeof word);
    m_LastSection = std::string("IMG_") + word;
    m_Word->SetText("", 1);
    // Remembered before Clear, because the area must also be redrawn when an old picture goes and
    // no new one comes.
    const bool hadPicture = m_Picture && m_Picture->Bitmap();
    if (!m_Picture) return;
    m_Picture->Clear();
    CHashIni ini(32, 128);
    if (!ini.Load(kCreditsLayout)) {
        TPoint16 key{-1, -1};
        char text[256] = {};
        // A section without "Transparent" shows its picture unkeyed, but one whose point can't be
        // parsed shows no picture.
        const bool hasKey = !ini.GetString(m_LastSection.c_str(), "Transparent", text, sizeof text);
        char file[1024] = {};
        if ((!hasKey || ParsePoint(text, &key)) && !ini.GetString(m_LastSection.c_str(), "File", file, sizeof file) &&
            DataPathInside(file)) {
            ErrName err = nullptr;
            CObject* loaded = LoadBitmapFile(file, &err, 0);
            if (CBitmap* bitmap = loaded ? ZrCast<CBitmap>(loaded) : nullptr) {
                m_Picture->SetPicture(bitmap, key);
                // The counter rises before the event is posted, so a second picture shown early
                // makes the first one's hide event outdated: it carries 1 when the counter is 2.
                ++m_Picture->counter;
                PostEvent(m_Picture, kCreditsHideEvent, m_Picture->counter, 0, kCreditsPictureTime);
            } else {
                // The loader may return an object that isn't a bitmap; it has no other owner here.
                delete loaded;
            }
        }
    }
    if (hadPicture || m_Picture->Bitmap()) m_Picture->Invalidate(nullptr, 0);
}

void CZRUICreditsMenu::OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) {
    if (code == EV_KEYDOWN + EV_PARENT_OFFSET || code == EV_KEYDOWN) {
        // Each key press outdates the forget events before it, so the word is cleared after a
        // pause in typing and not at a fixed time after its first letter.
        ++m_KeyCounter;
        PostEvent(this, kCreditsForgetEvent, m_KeyCounter, 0, kCreditsForgetDelay);
        if (keyHigh == kKeyEnter && m_Word) {
            ShowWordPicture();
        } else if (keyHigh == kKeyEscape) {
            SwitchToMainMenu();
        }
    }
    // Still runs on this menu after Escape, so the switch must leave the object alive until the
    // key is handled.
    CUITemplateDialog::OnKey(code, keyHigh, keyLow);
}

intptr_t CZRUICreditsMenu::OnEvent(TEvent* event) {
    switch (event->code) {
    case kCreditsStepEvent:
        ScrollStep(static_cast<int32_t>(event->p1));
        return 0;
    case kCreditsFocusEvent:
        if (m_Word) {
            // Posts itself again for as long as the menu has a word box.
            PostEvent(this, kCreditsFocusEvent, 0, 0, kCreditsFocusDelay);
            if (CDesktop* desktop = Desktop(); desktop && desktop->GetFocus() != m_Word) {
                desktop->SetFocus(m_Word);
                // Letters typed before the focus was lost are dropped, so they don't mix with a
                // new word.
                m_Word->SetText("", 1);
            }
        }
        return 0;
    case kCreditsForgetEvent:
        // Clears the word only if no key was pressed since this event was posted.
        if (m_Word && static_cast<uint32_t>(event->p1) == m_KeyCounter) m_Word->SetText("", 1);
        return 0;
    case BN_CLICK:
        if (event->p1 == kCreditsBack) SwitchToMainMenu();
        break;
    default:
        break;
    }
    return CUITemplateDialog::OnEvent(event);
}
