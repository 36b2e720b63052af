// conv_window.h -- the conversation window: a running conversation shown over the map view.
//
// The window is a conversation run (scenario/conv_run.h) that the script functions make through
// the factory installed here (InstallConvWindows). It draws a background picture (the small one at
// first; once the texts of a page reach below the small text area the large one, for the rest of
// the conversation), darkens the text area ((p >> 1) & 0x7DEF on every 16-bit pixel), draws the
// speaker's portrait centred in the image rectangle, the speaker's name, the current phrase in
// white and, when the player must choose, the choices in green (yellow under the mouse).
//
// The layout comes from "gameini/conversations/Conv.ini": [Rects] SmallOuter, SmallInner,
// LargeOuter, LargeInner, Caption, Image as "left, top, width, height"; [Fonts] Caption, Body. A
// file that lacks one of them or holds a malformed rectangle opens no window: the conversation
// ends as soon as it is activated, and the log says why. A background, portrait or speech that
// cannot be loaded is left out and the conversation goes on.
//
// Input: a click in the text area or the space bar moves the conversation on, a click on a choice
// picks it. The moves do not change the conversation here: they go out as player commands
// (CZRCmdConversation) through the screen's SendMove, and the window shows the result once the
// command has run. The space bar does nothing while choices are listed.
//
// Starting a conversation (Activate) pauses the game when "ConversationPause" ([GamePlay] of
// "data/zrConst.ini"; missing counts as on) is set (a move, being a command, lets the game run
// until it has run, then the game pauses again), blocks the player's input, centres the view
// on the actors when it is more than 250 pixels away and locks it; End undoes each of these that
// Activate did: the view lock goes back to what it was only when Activate set it, and the view
// returns to where it was when the conversation's restore_view is set.
//
// Everything the window does outside itself goes through IZRConvScreen, so that tests drive it
// with a fake view, input and command pump. Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "scenario/conv_run.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CDC;
class CDesktop;
class CGlyphFont;
class CZRSharedBitmap;
class CConvDialog;

constexpr char kConvLayoutPath[] = "gameini/conversations/Conv.ini";
constexpr char kConvSmallBackground[] = "gameres/conversations/ConvSmall.bmp";
constexpr char kConvLargeBackground[] = "gameres/conversations/ConvLarge.bmp";

// Ids of the texts: the choices are numbered from 0 by their place in the candidate list.
constexpr uint32_t kConvCaptionId = 15001;
constexpr uint32_t kConvPhraseId = 15000;
// The window's private event that rebuilds its page.
constexpr uint32_t kConvRefreshEvent = 0x18000010;

// Event codes of the window's input.
constexpr uint32_t kConvKeyDown = 0x201;
constexpr uint32_t kConvKeySpace = 32;
constexpr uint32_t kConvMouseEnterChild = 0x8001;
constexpr uint32_t kConvMouseLeaveChild = 0x8002;
constexpr uint32_t kConvMouseDown = 0x111;
constexpr uint32_t kConvMouseDownChild = 0x8111;

struct TConvLayout {
    TRect smallOuter{}, smallInner{}, largeOuter{}, largeInner{}, caption{}, image{};
    std::string captionFont, bodyFont;
};

// Reads the layout file; null, or the reason it cannot be used ("Conv.ini: no [Rects] Caption").
// A rectangle must hold four numbers, its width and height at least 1.
const char* ReadConvLayout(const char* path, TConvLayout* out, std::string* why);
// Halves the red, green and blue parts of a 5-5-5 pixel (the screen's pixels).
constexpr uint16_t DarkenConvPixel(uint16_t p) { return static_cast<uint16_t>((p >> 1) & 0x7DEF); }
// Darkens the rectangle of a 16-bit bitmap (cut to the bitmap).
void DarkenConvRect(CBitmap* bitmap, const TRect& rect);

// What the window does to the game and the screen around it. The default does nothing and
// applies moves at once (tools without a game).
class IZRConvScreen {
public:
    virtual ~IZRConvScreen() = default;
    // The map view window's rectangle on the desktop; false without one.
    virtual bool ViewWindowRect(TRect* out) {
        (void)out;
        return false;
    }
    // "ConversationPause"; true when the key is missing.
    virtual bool PauseSetting() { return true; }
    virtual void PauseGame(bool pause) { (void)pause; }
    virtual bool IsInputBlocked() { return false; }
    virtual void BlockInput(bool block) { (void)block; }
    // The map view's rectangle in view coordinates; false without a view.
    virtual bool ViewRect(TRect* out) {
        (void)out;
        return false;
    }
    virtual void CenterView(int32_t x, int32_t y) { (void)x, (void)y; }
    // Draws the view at the rectangle (moves it there).
    virtual void MoveView(const TRect& rect) { (void)rect; }
    virtual bool IsViewLocked() { return false; }
    virtual void SetViewLocked(bool locked) { (void)locked; }
    virtual void HideZoomMap() {}
    // The terrain height at a map point.
    virtual int32_t TerrainHeight(int32_t x, int32_t y) {
        (void)x, (void)y;
        return 0;
    }
    // Speech: every sound of the conversation-speech channel (type 9) stops; a phrase's sound
    // starts on it.
    virtual void StopSpeech() {}
    virtual void PlaySpeech(const std::string& sound) { (void)sound; }
    // A player's move as a command; the default applies it at once.
    virtual void SendMove(uint32_t run, uint8_t move, int32_t choice) { ApplyConvMove(run, move, choice); }
    // The speaker changed (its mark colour changes with it).
    virtual void SpeakerChanged(uint16_t previous, uint16_t speaker) { (void)previous, (void)speaker; }
    // The mouse pointer by its cursor name.
    virtual void SetCursor(const char* name) { (void)name; }
};

// The installed screen (never null: the default one while none is installed).
IZRConvScreen& GetConvScreen();
void SetConvScreen(IZRConvScreen* screen);

// One text of the page: its id, rectangle (window coordinates), colour and text.
struct TConvText {
    uint32_t id = 0;
    TRect rect{};
    uint16_t pixel = 0;  // 5-5-5
    std::string text;
};

class CZRConvWindow : public CZRConvRun {
public:
    // Reads the layout and the backgrounds and places the window: hx, hy 2 and 0 near the view's
    // top right corner, 1 and 1 near its middle. With a desktop the window is a hidden dialog on
    // it; without one it only draws when asked (tests, pictures).
    CZRConvWindow(int32_t hx, int32_t hy, CDesktop* desktop);
    ~CZRConvWindow() override;

    void Activate() override;
    void SetDefaultActor(const std::string& name, const std::string& iconPath) override;
    // Rebuilds the page from the run's state.
    void Refresh();

    // The window's drawing at its place on the context.
    void Draw(CDC* dc, const TRect& clip);
    // Input as the dialog hears it (points on the desktop).
    void OnKey(uint32_t code, uint32_t key);
    void OnMouse(uint32_t code, TPoint point);
    // Takes the window off the screen for good and gives the input back (the end of the local
    // player's game). The conversation itself goes on as game state, the same on every computer.
    void Close();
    bool IsClosed() const { return m_Closed; }

    bool IsLayoutValid() const { return m_LayoutValid; }
    bool IsLarge() const { return m_Large; }
    bool IsVisible() const { return m_Visible; }
    const TRect& GetRect() const { return m_Rect; }
    const TRect& GetInner() const { return m_Large ? m_Layout.largeInner : m_Layout.smallInner; }
    const std::vector<TConvText>& GetTexts() const { return m_Texts; }
    int32_t GetHovered() const { return m_Hovered; }
    bool PausedGame() const { return m_Paused; }
    uint16_t GetSpeaker() const { return m_Speaker; }
    CZRSharedBitmap* GetPortrait() const { return m_Portrait; }
    TPoint GetCentre() const { return m_Centre; }
    // Fonts for windows made without the layout's (tests); the window does not own them.
    void SetFonts(CGlyphFont* caption, CGlyphFont* body);

    // The texts' colours as 5-5-5 pixels: white; green (65, 255, 65); yellow (255, 255, 20).
    static constexpr uint16_t kWhite = 0x7FFF;
    static constexpr uint16_t kGreen = ((65 >> 3) << 10) | ((255 >> 3) << 5) | (65 >> 3);
    static constexpr uint16_t kYellow = ((255 >> 3) << 10) | ((255 >> 3) << 5) | (20 >> 3);

protected:
    void OnOpen() override;
    void OnPhraseSaid(int32_t phrase) override;
    void OnRefresh() override;
    void OnEnd() override;

private:
    void CenterOnActors();
    void SendMove(uint8_t move, int32_t choice);
    void AddText(TPoint& pos, uint16_t pixel, int32_t phrase, uint32_t id, bool choice);
    void SetSpeaker(uint16_t speaker);
    CZRSharedBitmap* PortraitOf(int32_t phrase);
    int32_t TextAt(TPoint point) const;  // the index in m_Texts of a choice under the point, or -1
    void Invalidate();
    void ReleasePortrait();

    TConvLayout m_Layout;
    bool m_LayoutValid = false;
    CZRSharedBitmap* m_Small = nullptr;
    CZRSharedBitmap* m_Large_ = nullptr;
    bool m_Large = false;
    CZRSharedBitmap* m_Portrait = nullptr;
    bool m_PortraitOwned = false;
    CZRSharedBitmap* m_DefaultIconBitmap = nullptr;
    std::vector<CZRSharedBitmap*> m_ActorIconBitmaps;
    CGlyphFont* m_CaptionFont = nullptr;
    CGlyphFont* m_BodyFont = nullptr;
    std::unique_ptr<CGlyphFont> m_OwnCaptionFont, m_OwnBodyFont;
    TRect m_Rect{};
    bool m_Visible = false;
    bool m_Paused = false;
    bool m_MoveInFlight = false;  // a move was sent and has not run yet
    bool m_SavedViewLock = false;  // Activate set the lock
    bool m_ViewLockWas = false;
    bool m_InputWasBlocked = false;
    bool m_Activated = false;
    bool m_Closed = false;
    TRect m_SavedView{};
    bool m_HaveSavedView = false;
    TPoint m_Centre{0, 0};
    uint16_t m_Speaker = kConvNoObject;
    std::vector<TConvText> m_Texts;
    int32_t m_Hovered = -1;
    std::unique_ptr<CConvDialog> m_Dialog;
};

// Installs the window factory for the script functions (windows on the desktop) and the screen;
// null for both: back to bare runs and the default screen.
void InstallConvWindows(CDesktop* desktop, IZRConvScreen* screen);
// Closes the active conversation's window (Close).
void CloseConversationWindows();
