// splash_screen.h -- the splash sequences and the movie window.
//
// "data/splash.ini" describes sequences of full-screen items, one section each ("start" before
// the front end, "end" when the program ends): "first" and "last" number the items, "basepath"
// goes before every file name, and each item is a key with its number:
//     1=image,5,pictures/title.bmp      a BMP picture shown for five seconds
//     2=image,click,pictures/hint.bmp   a picture shown until a click or a key
//     3=movie,intro.ogv                 a movie played to its end
// A missing or malformed item is skipped; a section without "last" ends at once. Enter, a typed
// space and a mouse button release go on to the next item, Escape ends the whole sequence.
//
// No movie decoder exists on this platform: a movie player never opens, so a movie item is
// skipped as a file that cannot be played is, and PlayMovieWindow answers false at once. The
// player interface stays, with the window placement and the pause in the background, for a
// decoder to come (tests give the window a player of their own).
#pragma once

#include "engine/graphics/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBitmap;
class CDesktop;
class CHashIni;

// Events the splash and movie windows post to themselves.
constexpr uint32_t EV_SPLASH_NEXT = 0x8040001;  // p1: the item it was posted for
constexpr uint32_t EV_SPLASH_POLL = 0x8040002;
constexpr uint32_t kSplashPollMs = 100;

constexpr const char kSplashFile[] = "data/splash.ini";

// Where a video of w x h is shown in a window of W x H, keeping its proportions: full height
// and centred across when the window is relatively wider, else full width and centred down.
TRect16 MovieDestRect(int32_t windowW, int32_t windowH, int32_t videoW, int32_t videoH);

// One movie being played. Graph states: 0 stopped, 1 paused, 2 running.
class CMoviePlayer {
public:
    virtual ~CMoviePlayer() = default;
    virtual void Play(bool wait) = 0;
    virtual void Pause(bool wait) = 0;
    virtual void Stop(bool wait) = 0;
    virtual bool IsRunning(uint32_t timeoutMs) = 0;
    virtual bool IsPaused(uint32_t timeoutMs) = 0;
    virtual bool IsStopped(uint32_t timeoutMs) = 0;
    virtual bool IsFinished() = 0;
};

// Opens a movie file (a mounted path) sized to width x height; null when it cannot be played.
using MovieOpener = std::function<std::unique_ptr<CMoviePlayer>(const char* path, int32_t width, int32_t height)>;
// The platform's opener: none can be played here.
std::unique_ptr<CMoviePlayer> OpenMoviePlayer(const char* path, int32_t width, int32_t height);
// Replaces the opener (null: the platform's), for tests.
void SetMovieOpener(MovieOpener opener);

class CSplashScreenWnd : public CWindow {
public:
    // Opens the sequence on the desktop and shows its first item (see the header).
    CSplashScreenWnd(CDesktop* desktop, const char* splashFile, const char* section);
    ~CSplashScreenWnd() override;

    void Draw(CDC* dc, const TRect16& clip) override;
    intptr_t OnEvent(TEvent* event) override;
    void OnKey(uint32_t code, uint32_t key, uint32_t flags) override;
    void OnMouse(uint32_t code, TPoint16 point) override;

    // The item shown (first - 1 before the first).
    int32_t Current() const { return m_Current; }
    bool Escaped() const { return m_Escape; }
    // How many items have been shown so far.
    int Shown() const { return m_Shown; }
    const CBitmap* Picture() const { return m_Picture.get(); }
    CMoviePlayer* Movie() const { return m_Movie.get(); }

private:
    bool NextItem();
    void PostNext(uint32_t delay);
    void End();

    std::unique_ptr<CHashIni> m_Settings;
    std::string m_Section;
    std::string m_BasePath;
    int32_t m_First = 0, m_Last = -1, m_Current = -1;
    bool m_Escape = false;
    int m_Shown = 0;
    std::unique_ptr<CBitmap> m_Picture;
    std::unique_ptr<CMoviePlayer> m_Movie;
};

// The splash window on screen, or null.
CSplashScreenWnd* GetSplashWindow();
// Whether a splash sequence runs.
bool IsSplashRunning();

// Shows a sequence on the desktop and returns when it has ended: `pump` handles the window
// system's messages once and answers false when the program is to end (the sequence then ends
// too). The system pointer is hidden meanwhile. Answers how many items were shown.
int ShowSplash(CDesktop* desktop, const char* splashFile, const char* section, const std::function<bool()>& pump);

// Plays one movie in a window of its own; false when it could not be started (always here).
bool PlayMovieWindow(CDesktop* desktop, const char* file, const std::function<bool()>& pump);

// The engine's event hook while a splash window exists: the program going to the background
// pauses its movie, coming back plays it again. Passes every event on.
int SplashEventHook(TEvent* event, intptr_t* result);
