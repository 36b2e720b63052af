/*
 * Runs picture and movie sequences, or one movie alone, in heap-allocated windows that drive
 * themselves with posted events and delete themselves at the end. The poll event holds focus and
 * mouse capture and notices a finished movie, the frame event advances the movie's picture, and
 * the next event moves on or closes the window. ShowSplash and PlayMovieWindow create a window and
 * pump messages until its destructor changes the shared globals they watch. The application hook
 * finds the movies to pause or resume through the same globals.
 */
#include "app/splash_screen.h"

#include "app/movie_player.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/core/scope_trace.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/desktop.h"
#include "engine/graphics/event_codes.h"
#include "engine/graphics/window_system.h"
#include "sound/music_system.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <strings.h>

namespace splash_screen_detail {

// Does not own the window: the constructor sets it and the destructor clears it.
CSplashScreenWnd* g_Splash = nullptr;
bool g_SplashRunning = false;
class CMovieWnd;
CMovieWnd* g_MovieWindow = nullptr;
int g_LastShown = 0;  // the items the last sequence showed
MovieOpener g_Opener;

constexpr uint32_t kVkReturn = 0x0D, kVkEscape = 0x1B;

CEventQueue* QueueOf(CDesktop* desktop) {
    return desktop && desktop->WindowSystem() ? desktop->WindowSystem()->Queue() : nullptr;
}

// "image,SECONDS|click,FILE" or "movie,FILE": the kind (1 picture, 2 movie, 0 neither), the
// duration in ms (-1 for "click") and the file name.
int ParseItem(const char* value, int64_t* durationMs, std::string* file) {
    // Both kinds have five letters, so the comma must be at index 5 and the rest starts at 6.
    // "movie," passes this test with an empty rest and is refused below.
    if (!value || std::strlen(value) < 6 || value[5] != ',') return 0;
    const char* rest = value + 6;
    if (!strncasecmp(value, "movie", 5)) {
        if (!*rest) return 0;
        *file = rest;
        return 2;
    }
    if (strncasecmp(value, "image", 5)) return 0;
    // The first comma ends the time, so the file name may itself contain commas.
    const char* comma = std::strchr(rest, ',');
    if (!comma || !comma[1]) return 0;
    const std::string time(rest, comma);
    if (!strcasecmp(time.c_str(), "click")) {
        *durationMs = -1;
    } else {
        char* end = nullptr;
        const long seconds = std::strtol(time.c_str(), &end, 10);
        // An empty time needs its own test, because strtol then stops at the terminator just as
        // after a good number. "5s" fails on *end. The limit of one day is 86,400,000 ms, which
        // fits the 32-bit delay of PostNext.
        if (time.empty() || *end || seconds < 0 || seconds > 24 * 3600) return 0;
        *durationMs = int64_t{seconds} * 1000;
    }
    *file = comma + 1;
    return 1;
}

// Edges are inclusive, hence the + 1 and - 1. A 20 x 10 picture on a 200 x 150 desktop starts at
// (90, 70) and ends at (109, 79). A picture larger than the area hangs over on both sides.
TRect16 CentredRect(const TRect16& area, int32_t w, int32_t h) {
    const int32_t aw = area.right - area.left + 1, ah = area.bottom - area.top + 1;
    const int32_t x = area.left + (aw - w) / 2, y = area.top + (ah - h) / 2;
    return TRect16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
                   static_cast<int16_t>(y + h - 1)};
}

// Asks for the movie's next picture after the delay it wants, repainting `window` when the
// picture changed; the chain of frame events ends with the movie.
void StepMovie(CWindow* window, CMoviePlayer* movie, bool* chain) {
    if (!movie) {
        *chain = false;
        return;
    }
    if (movie->Advance()) window->Invalidate(nullptr, 1);
    // Posted whether or not the picture changed, since this event is what keeps the movie
    // advancing. The flag tells callers that one is already queued; starting another chain would
    // step the movie twice as often.
    window->PostEvent(window, EV_MOVIE_FRAME, 0, 0, movie->NextFrameDelay());
    *chain = true;
}

// The movie window of PlayMovieWindow: it ends with its movie, a key or a click.
class CMovieWnd : public CWindow {
public:
    explicit CMovieWnd(CDesktop* desktop) : CWindow(desktop, &desktop->Rect(), WS_VISIBLE) {
        g_MovieWindow = this;
        if (CEventQueue* queue = QueueOf(desktop)) queue->AddFilter(SplashEventHook, 60);
    }
    ~CMovieWnd() override {
        if (CEventQueue* queue = QueueOf(Desktop())) queue->RemoveFilter(SplashEventHook);
        if (g_MovieWindow == this) g_MovieWindow = nullptr;
    }
    // Expects a movie that is already playing. The first step runs at once, so its first picture
    // does not wait for an event.
    void SetMovie(std::unique_ptr<CMoviePlayer> movie) {
        m_Movie = std::move(movie);
        if (!m_Chain) StepMovie(this, m_Movie.get(), &m_Chain);
    }
    CMoviePlayer* Movie() const { return m_Movie.get(); }
    void Draw(CDC* dc, const TRect16&) override {
        // The window exists before its movie is opened and is filled with 0 until then.
        if (m_Movie) m_Movie->Draw(dc, m_Rect);
        else dc->FillRect(m_Rect, 0);
    }
    intptr_t OnEvent(TEvent* event) override {
        if (event->code == EV_SPLASH_POLL) {
            // Each poll queues the next one, so polling lasts as long as the window.
            PostEvent(this, EV_SPLASH_POLL, 0, 0, kSplashPollMs);
            if (Desktop()) {
                Desktop()->SetFocus(this);
                Desktop()->SetCapture(this);
            }
            if (m_Movie && m_Movie->IsFinished()) PostEvent(this, EV_SPLASH_NEXT, 0, 0, 0);
            return 1;
        }
        if (event->code == EV_MOVIE_FRAME) {
            StepMovie(this, m_Movie.get(), &m_Chain);
            return 1;
        }
        if (event->code == EV_SPLASH_NEXT) {
            // No member may be touched after this, so the handler returns a constant at once.
            delete this;
            return 1;
        }
        return 0;
    }
    void OnKey(uint32_t code, uint32_t, uint32_t) override {
        // Whichever key it was, the end is posted, so the window is not deleted inside its own key
        // handler.
        if (code == EV_KEYUP || code == EV_CHAR) PostEvent(this, EV_SPLASH_NEXT, 0, 0, 0);
    }
    void OnMouse(uint32_t code, TPoint16) override {
        if (code == EV_LBUTTONUP || code == EV_RBUTTONUP || code == EV_MBUTTONUP) PostEvent(this, EV_SPLASH_NEXT, 0, 0, 0);
    }

private:
    std::unique_ptr<CMoviePlayer> m_Movie;
    bool m_Chain = false;
};

}  // namespace splash_screen_detail

using namespace splash_screen_detail;

// Compares the proportions by cross-multiplying in 64 bits, without rounding. For 640 x 480 in
// 1680 x 1050, 1050 * 640 = 672000 is less than 480 * 1680 = 806400, so the width becomes 1050 *
// 640 / 480 = 1400 and x is 140. Equal proportions take the else branch and fill the window.
TRect16 MovieDestRect(int32_t windowW, int32_t windowH, int32_t videoW, int32_t videoH) {
    if (windowW <= 0 || windowH <= 0 || videoW <= 0 || videoH <= 0) return kEmptyRect16;
    int64_t w = windowW, h = windowH, x = 0, y = 0;
    if (int64_t{windowH} * videoW < int64_t{videoH} * windowW) {
        w = int64_t{windowH} * videoW / videoH;
        x = (windowW - w) / 2;
    } else {
        h = int64_t{videoH} * windowW / videoW;
        y = (windowH - h) / 2;
    }
    return TRect16{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w - 1),
                   static_cast<int16_t>(y + h - 1)};
}

std::unique_ptr<CMoviePlayer> OpenMoviePlayer(const char* path, int32_t width, int32_t height) {
    if (g_Opener) return g_Opener(path, width, height);
    CMusicSystem* music = GetMusicSystem();
    std::string why;
    // The movie's clock is the steady one, so a change of the system time cannot make playback
    // jump.
    std::unique_ptr<CMoviePlayer> player = COggMoviePlayer::Open(
        path, width, height, music ? music->Mixer() : nullptr,
        [] {
            using namespace std::chrono;
            return static_cast<int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        },
        &why);
    if (!player) LogMessage("Movie %s cannot be played: %s", path ? path : "", why.c_str());
    return player;
}

void SetMovieOpener(MovieOpener opener) { g_Opener = std::move(opener); }

// Created without a rectangle: NextItem sizes the window for each item.
CSplashScreenWnd::CSplashScreenWnd(CDesktop* desktop, const char* splashFile, const char* section)
    : CWindow(desktop, nullptr, WS_VISIBLE), m_Section(section ? section : "") {
    CScopeEntry scope("CSplashScreenWnd constructor");
    g_Splash = this;
    m_Settings = std::make_unique<CHashIni>(32, 128);
    // Load answers null on success. Settings that failed to load are dropped, and the sequence
    // then ends like one without "last".
    if (m_Settings->Load(splashFile)) m_Settings.reset();
    const CHashIni* ini = m_Settings.get();
    if (ini) ini->GetInt(m_Section.c_str(), "first", &m_First);
    const bool hasLast = ini && ini->GetInt(m_Section.c_str(), "last", &m_Last) == nullptr;
    g_SplashRunning = true;
    if (CEventQueue* queue = QueueOf(desktop)) queue->AddFilter(SplashEventHook, 60);
    if (!hasLast) {
        m_Current = -1;
        // The window cannot delete itself while it is being constructed, so the end is posted. The
        // -1 matches m_Current, and NextItem then stops at its range check (-1 against m_Last,
        // also -1) before it would read m_Settings, which may be null here.
        PostEvent(this, EV_SPLASH_NEXT, -1, 0, 0);
        return;
    }
    if (const char* base = ini->GetValue(m_Section.c_str(), "basepath")) m_BasePath.assign(base, std::min<size_t>(std::strlen(base), 1023));
    // One before the first, because NextItem counts up before it reads an item.
    m_Current = m_First - 1;
    if (NextItem()) PostEvent(this, EV_SPLASH_POLL, 0, 0, kSplashPollMs);
    else PostNext(0);
}

CSplashScreenWnd::~CSplashScreenWnd() {
    // Saved here because the window is gone by the time ShowSplash returns the count.
    g_LastShown = m_Shown;
    if (CEventQueue* queue = QueueOf(Desktop())) queue->RemoveFilter(SplashEventHook);
    if (g_Splash == this) g_Splash = nullptr;
    g_SplashRunning = false;
}

// The event carries the current item's number. Numbers only rise within a sequence, so an event
// left over from an earlier item can be told apart.
void CSplashScreenWnd::PostNext(uint32_t delay) { PostEvent(this, EV_SPLASH_NEXT, m_Current, 0, delay); }

// Moves to the next item that can be shown. True means that something is on screen, be it a new
// item or the paused movie; false means that none is left.
bool CSplashScreenWnd::NextItem() {
    // A movie paused in the background stays.
    if (m_Movie && !m_Movie->IsRunning(0) && !m_Movie->IsFinished()) return true;
    for (;;) {
        // Both are released on each pass, so an item that fails to open leaves nothing of itself
        // or its predecessor behind.
        m_Movie.reset();
        m_Picture.reset();
        if (m_Current >= m_Last) return false;
        ++m_Current;
        int64_t duration = -1;
        std::string file;
        const int kind = ParseItem(m_Settings->GetValue(m_Section.c_str(), std::to_string(m_Current).c_str()), &duration, &file);
        if (!kind) continue;
        const std::string path = m_BasePath + file;
        const TRect16 area = Desktop() ? Desktop()->Rect() : kEmptyRect16;
        const int32_t aw = area.right - area.left + 1, ah = area.bottom - area.top + 1;
        TRect16 rect = area;
        if (kind == 1) {
            ModifyStyle(0, WS_EXTDRAWN, 0);
            ErrName err = nullptr;
            m_Picture.reset(ReadBitmapPath(path.c_str(), &err, false));
            if (!m_Picture) continue;
            rect = CentredRect(area, m_Picture->Width(), m_Picture->Height());
        } else {
            // The movie is drawn by this window like a picture, not over it by something else.
            ModifyStyle(0, WS_EXTDRAWN, 0);
            m_Movie = OpenMoviePlayer(path.c_str(), aw, ah);
            if (!m_Movie) continue;
            m_Movie->Play(false);
            // A frame event of an earlier movie may still be queued. It will step this movie too,
            // so no second chain is started.
            if (!m_FrameChain) StepMovie(this, m_Movie.get(), &m_FrameChain);
        }
        SetRect(rect, 1, 0);
        Invalidate(nullptr, 1);
        // Only a timed picture ends by itself here. A "click" picture has -1 and waits for input,
        // and the end of a movie is found by the poll.
        if (m_Picture && duration >= 0) PostNext(static_cast<uint32_t>(duration));
        ++m_Shown;
        return true;
    }
}

void CSplashScreenWnd::End() {
    Invalidate(nullptr, 1);
    // Fetched before the delete, since the window cannot be asked for its desktop afterwards.
    CDesktop* desktop = Desktop();
    delete this;
    if (desktop) desktop->Invalidate(nullptr, 1);
}

void CSplashScreenWnd::Draw(CDC* dc, const TRect16&) {
    if (m_Movie) m_Movie->Draw(dc, m_Rect);
    if (!m_Picture) return;
    dc->Blit(m_Picture.get(), m_Rect.left, m_Rect.top, m_Picture->Width(), m_Picture->Height(), 0, 0, kNoPixel, nullptr);
}

intptr_t CSplashScreenWnd::OnEvent(TEvent* event) {
    if (event->code == EV_SPLASH_POLL) {
        PostEvent(this, EV_SPLASH_POLL, 0, 0, kSplashPollMs);
        CDesktop* desktop = Desktop();
        if (desktop && desktop->GetFocus() != this) desktop->SetFocus(this);
        if (desktop && desktop->GetCapture() != this) desktop->SetCapture(this);
        if (m_Movie && !m_Picture && m_Movie->IsFinished()) {
            // With the movie gone, later polls do not post again and the next frame event ends the
            // chain.
            m_Movie.reset();
            PostNext(0);
        }
        return 1;
    }
    if (event->code == EV_MOVIE_FRAME) {
        StepMovie(this, m_Movie.get(), &m_FrameChain);
        return 1;
    }
    if (event->code == EV_SPLASH_NEXT) {
        // Only the next event of the item shown counts; older ones (a picture's time after a
        // key skipped it) are ignored.
        if (event->p1 != m_Current) return 1;
        // Escape is tested first, so it ends the sequence without opening another item and even
        // while a movie is paused. End deletes this window, so nothing of it may be used
        // afterwards.
        if (m_Escape || !NextItem()) End();
        return 1;
    }
    return 0;
}

void CSplashScreenWnd::OnKey(uint32_t code, uint32_t key, uint32_t flags) {
    if (code == EV_KEYUP && (key == kVkReturn || key == kVkEscape)) {
        // Only the flag differs from Enter: the same next event then ends the sequence instead of
        // advancing it.
        if (key == kVkEscape) m_Escape = true;
        PostNext(0);
    } else if (code == EV_CHAR && flags == ' ') {
        // For EV_CHAR the character arrives in flags, not in key.
        PostNext(0);
    }
}

void CSplashScreenWnd::OnMouse(uint32_t code, TPoint16) {
    if (code == EV_LBUTTONUP || code == EV_RBUTTONUP || code == EV_MBUTTONUP) PostNext(0);
}

CSplashScreenWnd* GetSplashWindow() { return g_Splash; }
bool IsSplashRunning() { return g_SplashRunning; }

bool IsMovieWindowRunning() { return g_MovieWindow != nullptr; }

int SplashEventHook(TEvent* event, intptr_t*) {
    // Either window may be missing or have no movie yet; those entries are null and skipped.
    for (CMoviePlayer* movie : {g_Splash ? g_Splash->Movie() : nullptr,
                                g_MovieWindow ? g_MovieWindow->Movie() : nullptr}) {
        if (!movie) continue;
        // Coming back restarts only a movie that is paused and not finished, so one that is still
        // running gets no second Play.
        if (event->code == EV_APPDEACTIVATED) movie->Pause(false);
        else if (event->code == EV_APPACTIVATED && movie->IsPaused(0) && !movie->IsFinished()) movie->Play(false);
    }
    return 1;
}

// The desktop must outlive the whole call, as it is used again after the last pump.
int ShowSplash(CDesktop* desktop, const char* splashFile, const char* section, const std::function<bool()>& pump) {
    // Without an event queue nothing would ever end the sequence.
    if (!QueueOf(desktop)) return 0;
    g_LastShown = 0;
    CWindowSystem* ws = desktop->WindowSystem();
    if (ws) ws->HideCursor();
    // The pointer is not kept: the window registers itself in g_Splash and may already be deleted
    // after any pump.
    new CSplashScreenWnd(desktop, splashFile, section);
    desktop->Invalidate(nullptr, 1);
    while (g_SplashRunning) {
        // The last pump may itself have ended the sequence, so g_Splash is tested before the
        // delete.
        if (!pump()) {
            // The program ends: so does the sequence.
            if (g_Splash) delete g_Splash;
            break;
        }
    }
    desktop->Invalidate(nullptr, 1);
    if (ws) ws->ShowCursor();
    return g_LastShown;
}

bool PlayMovieWindow(CDesktop* desktop, const char* file, const std::function<bool()>& pump) {
    // One movie window at a time, because g_MovieWindow can track only one.
    if (!QueueOf(desktop) || g_MovieWindow) return false;
    CWindowSystem* ws = desktop->WindowSystem();
    if (ws) ws->HideCursor();
    auto* window = new CMovieWnd(desktop);
    desktop->SetFocus(window);
    desktop->Invalidate(nullptr, 1);
    const TRect16 area = desktop->Rect();
    std::unique_ptr<CMoviePlayer> movie = OpenMoviePlayer(file, area.right - area.left + 1, area.bottom - area.top + 1);
    // Noted before the movie is moved into the window, which leaves this pointer null.
    const bool played = movie != nullptr;
    if (movie) {
        movie->Play(false);
        window->SetMovie(std::move(movie));
        window->PostEvent(window, EV_SPLASH_POLL, 0, 0, kSplashPollMs);
        // Only compares the pointer and never follows it: the window may have deleted itself
        // during the pump, and its destructor then cleared g_MovieWindow.
        while (g_MovieWindow == window) {
            if (!pump()) {
                delete window;
                break;
            }
        }
    } else {
        // No poll was started and nothing has been pumped, so the window is deleted directly.
        delete window;
    }
    // The pointer comes back also after a movie that could not start.
    desktop->Invalidate(nullptr, 1);
    if (ws) ws->ShowCursor();
    return played;
}
