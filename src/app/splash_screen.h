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
// Movies are Ogg files with Theora pictures and Vorbis sound (movie_player.h). The movie's window
// draws it through the desktop like any window, at the largest size with the video's proportions,
// black around it; a new picture is asked for at each frame event. A movie that cannot be opened
// or decoded is skipped with a log line naming it.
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
constexpr uint32_t EV_MOVIE_FRAME = 0x8040003;  // the movie's next picture may be due
constexpr uint32_t kSplashPollMs = 100;

constexpr const char kSplashFile[] = "data/splash.ini";

// Where a video of w x h is shown in a window of W x H, keeping its proportions: full height
// and centred across when the window is relatively wider, else full width and centred down.
TRect16 MovieDestRect(int32_t windowW, int32_t windowH, int32_t videoW, int32_t videoH);

// One movie being played. States: 0 stopped, 1 paused, 2 running. The window that shows it calls
// Advance at each frame event (after NextFrameDelay) and repaints when it answers true.
class CMoviePlayer {
public:
    virtual ~CMoviePlayer() = default;
    virtual void Play(bool wait) = 0;
    virtual void Pause(bool wait) = 0;
    // Stops the movie and hides its picture.
    virtual void Stop(bool wait) = 0;
    virtual bool IsRunning(uint32_t timeoutMs) = 0;
    virtual bool IsPaused(uint32_t timeoutMs) = 0;
    virtual bool IsStopped(uint32_t timeoutMs) = 0;
    // The clock has passed the end of the pictures and the sound.
    virtual bool IsFinished() = 0;
    // Decodes what the clock has reached; true when the picture changed.
    virtual bool Advance() { return false; }
    // Milliseconds until Advance has something to do.
    virtual uint32_t NextFrameDelay() { return kSplashPollMs; }
    // Draws the picture into `area` (desktop coordinates), black around it.
    virtual void Draw(CDC* dc, const TRect16& area) { (void)dc, (void)area; }
};

// Opens a movie file (a mounted path) sized to width x height; null when it cannot be played.
using MovieOpener = std::function<std::unique_ptr<CMoviePlayer>(const char* path, int32_t width, int32_t height)>;
// Opens an Ogg Theora movie playing its sound through the music system's mixer when there is
// one; null, with one log line naming the file and the reason, when it cannot be played.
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
    bool m_FrameChain = false;  // a frame event is queued
};

// The splash window on screen, or null.
CSplashScreenWnd* GetSplashWindow();
// Whether a splash sequence runs.
bool IsSplashRunning();

// Shows a sequence on the desktop and returns when it has ended: `pump` handles the window
// system's messages once and answers false when the program is to end (the sequence then ends
// too). The system pointer is hidden meanwhile. Answers how many items were shown.
int ShowSplash(CDesktop* desktop, const char* splashFile, const char* section, const std::function<bool()>& pump);

// Plays one movie in a window of its own until it has finished, a key or a mouse button is
// released, or `pump` (one pass of the window system's messages) answers false; false when the
// movie could not be started.
bool PlayMovieWindow(CDesktop* desktop, const char* file, const std::function<bool()>& pump);
// Whether the movie window of PlayMovieWindow runs.
bool IsMovieWindowRunning();

// The engine's event hook while a splash or movie window exists: the program going to the
// background pauses its movie, coming back plays it again. Passes every event on.
int SplashEventHook(TEvent* event, intptr_t* result);
