// credits_menu.h -- the credits: a text scrolled upwards through a window of the layout, over
// and over, at the speed its layout file gives. A click into the scrolling area pauses and
// resumes it; a word typed and confirmed with Enter shows, for 30 seconds, the picture the file
// names for that word ("IMG_" + word). Its button or Escape go back to a new main menu. All its
// timing runs through events it posts to itself with delays.
#pragma once

#include "menus/menu_frame.h"

#include <cstdint>

class CBitmap;
class CUITextW;

enum : uint32_t {
    kCreditsBack = 4097,
    kCreditsText = 4099,
    kCreditsWord = 4100,
};
constexpr const char kCreditsLayout[] = "menuini/CreditsMenu.ini";
constexpr const char kCreditsSection[] = "CreditsDescription";

// The menu's timers (posted to itself) and the picture's (posted to the picture window).
enum : uint32_t {
    kCreditsStepEvent = 0x8010001,
    kCreditsFocusEvent = 0x8010002,
    kCreditsForgetEvent = 0x8010003,
    kCreditsHideEvent = 0x8010004,
};
constexpr uint32_t kCreditsFocusDelay = 20;
constexpr uint32_t kCreditsForgetDelay = 3000;
constexpr uint32_t kCreditsPictureTime = 30000;
constexpr uint32_t kCreditsRestartDelay = 10000;
constexpr uint32_t kCreditsFirstStepDelay = 100;

struct TCreditsTiming {
    int32_t pixelsPerSecond = 1;
    int32_t interval = 500;  // milliseconds between two steps
    int32_t pixelsPerStep = 1;
};
// Pixels per second held to 1..800, the interval to 25..500 ms, at least one pixel per step.
TCreditsTiming CreditsTiming(int32_t pixelsPerSecond);

// The window that clips the credits text to its laid-out rectangle. It draws nothing; a left
// press into it or into the text is handed to the menu as a child's press.
class CZRUICreditsClip : public CWindow {
public:
    CZRUICreditsClip(CWindow* parent, const TRect16& rect);
    void OnMouse(uint32_t code, TPoint16 point) override;
};

// The window that shows one picture, centred in its rectangle.
class CZRUICreditsPicture : public CWindow {
public:
    CZRUICreditsPicture(CWindow* parent, const TRect16& rect);
    ~CZRUICreditsPicture() override;
    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;

    // Deletes the bitmap and forgets the transparent point.
    void Clear();
    // Takes the bitmap; (-1, -1): no key colour.
    void SetPicture(CBitmap* bitmap, TPoint16 transparent);
    CBitmap* Bitmap() const { return m_Bitmap; }
    TPoint16 Transparent() const { return m_Transparent; }
    uint32_t counter = 0;

private:
    CBitmap* m_Bitmap = nullptr;
    TPoint16 m_Transparent{-1, -1};
};

class CZRUICreditsMenu : public CZRUIMenu {
    ZR_DECLARE_CLASS()
public:
    CZRUICreditsMenu() = default;
    ErrName LoadMenuTemplate() override;
    // Without its text, its file or its key the menu gives way to a new main menu.
    void Open() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t keyHigh, uint32_t keyLow) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // Builds the windows, reads the settings and the text; null or the error.
    ErrName LoadCredits();
    // Places the text for step n and posts the next step.
    void ScrollStep(int32_t n);

    const TCreditsTiming& Timing() const { return m_Timing; }
    bool Paused() const { return m_Paused != 0; }
    uint32_t KeyCounter() const { return m_KeyCounter; }
    CUITextW* Text() const { return m_Text; }
    CUITextW* Word() const { return m_Word; }
    CZRUICreditsPicture* Picture() const { return m_Picture; }
    CZRUICreditsClip* Clip() const { return m_Clip; }
    // The section the last Enter looked up.
    const std::string& LastSection() const { return m_LastSection; }

private:
    void ShowWordPicture();

    TCreditsTiming m_Timing;
    CUITextW* m_Text = nullptr;
    int32_t m_Paused = 0;
    uint32_t m_KeyCounter = 0;
    CUITextW* m_Word = nullptr;
    CZRUICreditsPicture* m_Picture = nullptr;
    CZRUICreditsClip* m_Clip = nullptr;
    std::string m_LastSection;
};
