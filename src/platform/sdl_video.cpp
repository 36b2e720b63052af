// The video layer over SDL2: one renderer and one streaming texture per window; SDL's events
// become TVideoEvent records with Windows virtual-key numbers.
#include "platform/video.h"

#include "platform/clipboard.h"
#include "platform/pixel_rows.h"
#include "platform/program_end.h"

#include "platform/scripted_input.h"
#include "platform/sdl_dynamic.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dlfcn.h>

namespace sdl_video_detail {

// Xlib calls this when the connection to the X server breaks. Its own answer calls exit(), whose
// handlers then destroy windows on the dead connection and come back here, for ever; nothing can
// be drawn or asked any more, so the program ends at once instead.
int OnDisplayLost(void* /*display*/) { EndProgramNow("the connection to the display was lost"); }

// SDL reaches X through the Xlib it loaded; the handler goes into that same library.
void WatchDisplayConnection() {
    const char* driver = ZR_SDL(SDL_GetCurrentVideoDriver)();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) xlib = dlopen("libX11.so", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    using TIOErrorHandler = int (*)(void*);
    using TSetIOErrorHandler = TIOErrorHandler (*)(TIOErrorHandler);
    if (auto set = reinterpret_cast<TSetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(OnDisplayLost);
    // The library stays loaded while SDL uses it; this handle only counts one more user.
    dlclose(xlib);
}

struct TKeyPair {
    SDL_Keycode sdl;
    uint32_t vk;
};

// Keys that are not letters or digits. Letters map to 'A'..'Z' and digits to '0'..'9'.
constexpr TKeyPair kKeys[] = {
    {SDLK_BACKSPACE, 8},    {SDLK_TAB, 9},         {SDLK_RETURN, 13},     {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},      {SDLK_RSHIFT, 16},     {SDLK_LCTRL, 17},      {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},        {SDLK_RALT, 18},       {SDLK_PAUSE, 19},      {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},      {SDLK_SPACE, 32},      {SDLK_PAGEUP, 33},     {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},         {SDLK_HOME, 36},       {SDLK_LEFT, 37},       {SDLK_UP, 38},
    {SDLK_RIGHT, 39},       {SDLK_DOWN, 40},       {SDLK_PRINTSCREEN, 44}, {SDLK_INSERT, 45},
    {SDLK_DELETE, 46},      {SDLK_LGUI, 91},       {SDLK_RGUI, 92},       {SDLK_APPLICATION, 93},
    {SDLK_KP_0, 96},        {SDLK_KP_1, 97},       {SDLK_KP_2, 98},       {SDLK_KP_3, 99},
    {SDLK_KP_4, 100},       {SDLK_KP_5, 101},      {SDLK_KP_6, 102},      {SDLK_KP_7, 103},
    {SDLK_KP_8, 104},       {SDLK_KP_9, 105},      {SDLK_KP_MULTIPLY, 106}, {SDLK_KP_PLUS, 107},
    {SDLK_KP_MINUS, 109},   {SDLK_KP_PERIOD, 110}, {SDLK_KP_DIVIDE, 111}, {SDLK_F1, 112},
    {SDLK_F2, 113},         {SDLK_F3, 114},        {SDLK_F4, 115},        {SDLK_F5, 116},
    {SDLK_F6, 117},         {SDLK_F7, 118},        {SDLK_F8, 119},        {SDLK_F9, 120},
    {SDLK_F10, 121},        {SDLK_F11, 122},       {SDLK_F12, 123},       {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_SCROLLLOCK, 145}, {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187},    {SDLK_COMMA, 188},
    {SDLK_MINUS, 189},      {SDLK_PERIOD, 190},    {SDLK_SLASH, 191},     {SDLK_BACKQUOTE, 192},
    {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222},
};

// The modifiers of the last key event a script pushed, and whether one has come: from then on
// they answer for Shift, Ctrl and Alt.
bool g_ScriptedKeys = false;
uint16_t g_ScriptedMods = 0;

uint32_t Modifiers(uint16_t mod) {
    uint32_t m = 0;
    if (mod & KMOD_ALT) m |= 1;
    if (mod & KMOD_CTRL) m |= 2;
    if (mod & KMOD_SHIFT) m |= 8;
    return m;
}

char g_Error[256];

const char* KeepError(const char* what) {
    std::snprintf(g_Error, sizeof g_Error, "%s: %s", what, ZR_SDL(SDL_GetError)());
    return g_Error;
}

bool g_PreferRenderer = false;
bool g_DrawUnseen = false;

// How a row of the frame reaches a window's surface without SDL's converting blit: copied as it
// is in the same format, widened from 5-5-5 into 5-6-5 or 8-8-8; null for any other pair (SDL
// converts).
using TRowCopy = void (*)(const uint16_t* from, uint8_t* to, int32_t width);

void CopyRow(const uint16_t* from, uint8_t* to, int32_t width) { std::memcpy(to, from, static_cast<size_t>(width) * 2); }
void Row555To565(const uint16_t* from, uint8_t* to, int32_t width) {
    pixel_rows::Row555To565(from, reinterpret_cast<uint16_t*>(to), width);
}
void Row555To888(const uint16_t* from, uint8_t* to, int32_t width) {
    pixel_rows::Row555To888(from, reinterpret_cast<uint32_t*>(to), width);
}

TRowCopy RowCopyFor(const SDL_PixelFormat* frame, const SDL_PixelFormat* window) {
    if (frame->format == window->format) return CopyRow;
    if (frame->format != SDL_PIXELFORMAT_RGB555) return nullptr;
    if (window->format == SDL_PIXELFORMAT_RGB565) return Row555To565;
    if (window->format == SDL_PIXELFORMAT_RGB888) return Row555To888;
    return nullptr;
}

// Each SDL window carries its CSdlWindow under this name.
constexpr char kWindowKey[] = "zr.window";

// Where a window's frame goes. A renderer the machine accelerates takes the frame as a streaming
// texture; without one (SDL's software renderer, or OpenGL drawn by the processor as under a
// virtual X server) the frame is copied straight into the window's own surface, only where it
// changed, and only those rectangles are handed to the display: a software renderer would clear,
// convert and scale the whole picture every frame.
class CSdlWindow final : public IVideoWindow {
public:
    CSdlWindow(SDL_Window* window, SDL_Renderer* renderer)
        : m_Window(window), m_Renderer(renderer), m_Unseen(!PlatformVideoHasDisplay()) {
        ZR_SDL(SDL_SetWindowData)(m_Window, kWindowKey, this);
    }
    ~CSdlWindow() override {
        if (m_Texture) ZR_SDL(SDL_DestroyTexture)(m_Texture);
        if (m_Frame) ZR_SDL(SDL_FreeSurface)(m_Frame);
        if (m_Renderer) ZR_SDL(SDL_DestroyRenderer)(m_Renderer);
        ZR_SDL(SDL_DestroyWindow)(m_Window);
    }
    uint32_t Id() const override { return ZR_SDL(SDL_GetWindowID)(m_Window); }
    void GetSize(int32_t* w, int32_t* h) override { ZR_SDL(SDL_GetWindowSize)(m_Window, w, h); }
    void SetSize(int32_t w, int32_t h) override { ZR_SDL(SDL_SetWindowSize)(m_Window, w, h); }
    void GetPosition(int32_t* x, int32_t* y) override { ZR_SDL(SDL_GetWindowPosition)(m_Window, x, y); }
    void SetPosition(int32_t x, int32_t y) override {
        ZR_SDL(SDL_SetWindowPosition)(m_Window, x == -1 ? SDL_WINDOWPOS_UNDEFINED : x, y == -1 ? SDL_WINDOWPOS_UNDEFINED : y);
    }
    void SetFullScreen(bool on) override {
        const bool now = (ZR_SDL(SDL_GetWindowFlags)(m_Window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (now != on) ZR_SDL(SDL_SetWindowFullscreen)(m_Window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    void SetTitle(const char* utf8) override { ZR_SDL(SDL_SetWindowTitle)(m_Window, utf8 ? utf8 : ""); }
    void SetSizeLimits(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) override {
        ZR_SDL(SDL_SetWindowMinimumSize)(m_Window, minW > 0 ? minW : 1, minH > 0 ? minH : 1);
        ZR_SDL(SDL_SetWindowMaximumSize)(m_Window, maxW > 0 ? maxW : 1, maxH > 0 ? maxH : 1);
    }
    void Show() override { ZR_SDL(SDL_ShowWindow)(m_Window); }
    void Raise() override { ZR_SDL(SDL_RaiseWindow)(m_Window); }
    bool SetFrameFormat(int32_t type, int32_t w, int32_t h) override {
        if ((type != 3 && type != 6) || w <= 0 || h <= 0) return false;
        const uint32_t format = type == 3 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
        if (!m_Renderer) {
            // A new frame starts black (SDL clears a new surface).
            SDL_Surface* frame = ZR_SDL(SDL_CreateRGBSurfaceWithFormat)(0, w, h, 16, format);
            if (!frame) return false;
            if (m_Frame) ZR_SDL(SDL_FreeSurface)(m_Frame);
            m_Frame = frame;
            m_Width = w;
            m_Height = h;
            m_Dirty.clear();
            m_Shown = nullptr;  // the next present draws the whole window
            return true;
        }
        if (m_Texture) ZR_SDL(SDL_DestroyTexture)(m_Texture);
        m_Texture = ZR_SDL(SDL_CreateTexture)(m_Renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!m_Texture) return false;
        m_Width = w;
        m_Height = h;
        // A new texture starts black, not with whatever the driver left in it.
        std::vector<uint8_t> black(static_cast<size_t>(w) * 2 * static_cast<size_t>(h));
        ZR_SDL(SDL_UpdateTexture)(m_Texture, nullptr, black.data(), w * 2);
        return true;
    }
    void Upload(const uint8_t* pixels, int32_t pitch, const TRect16* rects, uint32_t count) override {
        if (!pixels || (!m_Texture && !m_Frame)) return;
        for (uint32_t i = 0; i < count; ++i) {
            const TRect16& r = rects[i];
            if (r.left < 0 || r.top < 0 || r.right >= m_Width || r.bottom >= m_Height || r.right < r.left ||
                r.bottom < r.top)
                continue;
            const SDL_Rect sr{r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1};
            const uint8_t* from = pixels + static_cast<ptrdiff_t>(r.top) * pitch + r.left * 2;
            if (m_Texture) {
                ZR_SDL(SDL_UpdateTexture)(m_Texture, &sr, from, pitch);
                continue;
            }
            uint8_t* to = static_cast<uint8_t*>(m_Frame->pixels) + static_cast<ptrdiff_t>(r.top) * m_Frame->pitch + r.left * 2;
            for (int y = 0; y < sr.h; ++y) std::memcpy(to + static_cast<ptrdiff_t>(y) * m_Frame->pitch, from + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(sr.w) * 2);
            m_Dirty.push_back(sr);
        }
    }
    void SetScaleToFit(bool on) override {
        if (on != m_ScaleToFit) m_Shown = nullptr;
        m_ScaleToFit = on;
    }
    void Present(int32_t x, int32_t y) override {
        if (x != m_X || y != m_Y) m_Shown = nullptr;
        m_X = x;
        m_Y = y;
        if (!m_Renderer) {
            PresentSurface();
            return;
        }
        Compose();
        ZR_SDL(SDL_RenderPresent)(m_Renderer);
    }
    bool ReadPixels(uint32_t* out, int32_t w, int32_t h) override {
        if (!m_Renderer) {
            SDL_Surface* surface = ZR_SDL(SDL_GetWindowSurface)(m_Window);
            if (!surface || w <= 0 || h <= 0 || w > surface->w || h > surface->h) return false;
            if (surface != m_Shown) DrawWhole(surface);
            return ZR_SDL(SDL_ConvertPixels)(w, h, surface->format->format, surface->pixels, surface->pitch,
                                             SDL_PIXELFORMAT_RGB888, out, w * 4) == 0;
        }
        Compose();
        const SDL_Rect all{0, 0, w, h};
        return ZR_SDL(SDL_RenderReadPixels)(m_Renderer, &all, SDL_PIXELFORMAT_RGB888, out, w * 4) == 0;
    }
    const char* PresentPath() const override {
        if (m_Renderer) return "renderer";
        return m_SurfaceFormat ? m_SurfaceFormat : "window surface";
    }
    // The window changed size or was uncovered: the next present draws all of it.
    void RedrawWhole() { m_Shown = nullptr; }

private:
    // The largest size with the frame's proportions inside cw x ch, centred; in 64 bits (sizes
    // multiply).
    SDL_Rect Fitted(int cw, int ch) const {
        const int64_t byWidth = static_cast<int64_t>(cw) * m_Height;
        const int64_t byHeight = static_cast<int64_t>(ch) * m_Width;
        SDL_Rect dst;
        dst.w = byWidth <= byHeight ? cw : static_cast<int>(byHeight / m_Height);
        dst.h = byWidth <= byHeight ? static_cast<int>(byWidth / m_Width) : ch;
        dst.x = (cw - dst.w) / 2;
        dst.y = (ch - dst.h) / 2;
        return dst;
    }

    void Compose() {
        ZR_SDL(SDL_SetRenderDrawColor)(m_Renderer, 0, 0, 0, 255);
        ZR_SDL(SDL_RenderClear)(m_Renderer);
        if (!m_Texture) return;
        SDL_Rect dst{m_X, m_Y, m_Width, m_Height};
        int cw = 0, ch = 0;
        if (m_ScaleToFit && ZR_SDL(SDL_GetRendererOutputSize)(m_Renderer, &cw, &ch) == 0 && cw > 0 && ch > 0)
            dst = Fitted(cw, ch);
        ZR_SDL(SDL_RenderCopy)(m_Renderer, m_Texture, nullptr, &dst);
    }

    // The whole window: black, and the frame at its place (scaled when asked).
    void DrawWhole(SDL_Surface* surface) {
        ZR_SDL(SDL_FillRect)(surface, nullptr, 0);
        if (m_Frame) {
            SDL_Rect dst{m_X, m_Y, m_Width, m_Height};
            if (m_ScaleToFit && surface->w > 0 && surface->h > 0) {
                dst = Fitted(surface->w, surface->h);
                ZR_SDL(SDL_UpperBlitScaled)(m_Frame, nullptr, surface, &dst);
            } else if (const TRowCopy copy = RowCopyFor(m_Frame->format, surface->format)) {
                CopyRows(copy, surface, dst);
            } else {
                ZR_SDL(SDL_UpperBlit)(m_Frame, nullptr, surface, &dst);
            }
        }
        if (!m_SurfaceFormat) {
            std::snprintf(m_SurfaceName, sizeof m_SurfaceName, "window surface, %s",
                          ZR_SDL(SDL_GetPixelFormatName)(surface->format->format));
            m_SurfaceFormat = m_SurfaceName;
        }
        m_Shown = surface;
        m_ShownW = surface->w;
        m_ShownH = surface->h;
        m_Dirty.clear();
    }

    // The frame's pixels under `dst` (window coordinates, clipped here to the surface) into the
    // surface row by row; false when nothing of it is inside.
    bool CopyRows(TRowCopy copy, SDL_Surface* surface, SDL_Rect& dst) {
        const SDL_Rect inside{0, 0, surface->w, surface->h};
        if (!ZR_SDL(SDL_IntersectRect)(&dst, &inside, &dst)) return false;
        const auto* from = static_cast<const uint8_t*>(m_Frame->pixels) +
                           static_cast<ptrdiff_t>(dst.y - m_Y) * m_Frame->pitch + (dst.x - m_X) * 2;
        auto* to = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(dst.y) * surface->pitch +
                   dst.x * surface->format->BytesPerPixel;
        for (int y = 0; y < dst.h; ++y)
            copy(reinterpret_cast<const uint16_t*>(from + static_cast<ptrdiff_t>(y) * m_Frame->pitch),
                 to + static_cast<ptrdiff_t>(y) * surface->pitch, dst.w);
        return true;
    }

    void PresentSurface() {
        // Nobody sees the windows of a driver without a display: their surface is drawn only
        // when its pixels are read.
        if (m_Unseen && !g_DrawUnseen) {
            m_Shown = nullptr;
            m_Dirty.clear();
            return;
        }
        // The surface is made again after the window changes size; a new one is drawn whole.
        SDL_Surface* surface = ZR_SDL(SDL_GetWindowSurface)(m_Window);
        if (!surface) return;
        const bool fresh = surface != m_Shown || surface->w != m_ShownW || surface->h != m_ShownH;
        if (fresh || m_ScaleToFit) {
            if (!fresh && m_Dirty.empty()) return;
            DrawWhole(surface);
            ZR_SDL(SDL_UpdateWindowSurface)(m_Window);
            return;
        }
        std::vector<SDL_Rect>& shown = m_ShownRects;
        shown.clear();
        const TRowCopy copy = RowCopyFor(m_Frame->format, surface->format);
        for (const SDL_Rect& r : m_Dirty) {
            SDL_Rect src = r, dst{m_X + r.x, m_Y + r.y, r.w, r.h};
            if (copy) {
                if (CopyRows(copy, surface, dst)) shown.push_back(dst);
                continue;
            }
            // Blitting clips the destination to the surface and says what it drew.
            if (ZR_SDL(SDL_UpperBlit)(m_Frame, &src, surface, &dst) == 0 && dst.w > 0 && dst.h > 0) shown.push_back(dst);
        }
        m_Dirty.clear();
        if (!shown.empty()) ZR_SDL(SDL_UpdateWindowSurfaceRects)(m_Window, shown.data(), static_cast<int>(shown.size()));
    }

    SDL_Window* m_Window;
    SDL_Renderer* m_Renderer;  // null: the window's own surface
    bool m_Unseen;             // the driver shows nothing (dummy, offscreen)
    SDL_Texture* m_Texture = nullptr;
    SDL_Surface* m_Frame = nullptr;   // the frame as uploaded (the surface path)
    SDL_Surface* m_Shown = nullptr;   // the window surface last drawn whole, null to draw it again
    int32_t m_ShownW = 0, m_ShownH = 0;
    std::vector<SDL_Rect> m_Dirty;    // frame rectangles uploaded since the last present
    std::vector<SDL_Rect> m_ShownRects;
    char m_SurfaceName[64] = {};
    const char* m_SurfaceFormat = nullptr;  // m_SurfaceName once a surface was drawn
    bool m_ScaleToFit = false;
    int32_t m_Width = 0, m_Height = 0;
    int32_t m_X = 0, m_Y = 0;
};

// Whether the machine draws for this renderer: not SDL's software one, and not OpenGL that the
// processor rasterises (Mesa's software drivers, as under a virtual X server).
bool Accelerated(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (ZR_SDL(SDL_GetRendererInfo)(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)) return false;
    if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return true;
    // The renderer's context is current once it is made.
    using TGetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<TGetString>(ZR_SDL(SDL_GL_GetProcAddress)("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return true;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(name, soft)) return false;
    return true;
}

class CSdlVideo final : public IVideo {
public:
    ~CSdlVideo() override {
        if (m_Arrow) ZR_SDL(SDL_FreeCursor)(m_Arrow);
        ZR_SDL(SDL_QuitSubSystem)(SDL_INIT_VIDEO);
    }
    std::unique_ptr<IVideoWindow> CreateWindow(const char* title, int32_t w, int32_t h, bool resizable) override {
        const uint32_t flags = SDL_WINDOW_HIDDEN | (resizable ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS);
        SDL_Window* window = ZR_SDL(SDL_CreateWindow)(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                              w, h, flags);
        if (!window) return nullptr;
        SDL_Renderer* renderer = ZR_SDL(SDL_CreateRenderer)(window, -1, 0);
        if (renderer && !g_PreferRenderer && !Accelerated(renderer)) {
            ZR_SDL(SDL_DestroyRenderer)(renderer);
            renderer = nullptr;
            // SDL would otherwise make the window's surface a texture of that same renderer.
            ZR_SDL(SDL_SetHint)(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            if (ZR_SDL(SDL_GetWindowSurface)(window)) return std::make_unique<CSdlWindow>(window, nullptr);
        }
        if (!renderer) renderer = ZR_SDL(SDL_CreateRenderer)(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            ZR_SDL(SDL_DestroyWindow)(window);
            return nullptr;
        }
        return std::make_unique<CSdlWindow>(window, renderer);
    }
    bool PollEvent(TVideoEvent* out) override {
        SDL_Event e;
        while (ZR_SDL(SDL_PollEvent)(&e)) {
            if (Translate(e, out)) return true;
        }
        return false;
    }
    void PostQuit() override {
        SDL_Event e{};
        e.type = SDL_QUIT;
        ZR_SDL(SDL_PushEvent)(&e);
    }
    uint32_t Ticks() override { return ZR_SDL(SDL_GetTicks)(); }
    int32_t ModeCount() override {
        const int n = ZR_SDL(SDL_GetNumDisplayModes)(0);
        return n > 0 ? n : 0;
    }
    bool GetMode(int32_t index, TVideoMode* out) override {
        SDL_DisplayMode m;
        if (ZR_SDL(SDL_GetDisplayMode)(0, index, &m) != 0) return false;
        *out = TVideoMode{m.w, m.h, static_cast<int32_t>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
        return true;
    }
    bool GetCurrentMode(TVideoMode* out) override {
        SDL_DisplayMode m;
        if (ZR_SDL(SDL_GetDesktopDisplayMode)(0, &m) != 0) return false;
        *out = TVideoMode{m.w, m.h, static_cast<int32_t>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
        return true;
    }
    uint32_t MouseWindow(int32_t* x, int32_t* y) override {
        SDL_Window* focus = ZR_SDL(SDL_GetMouseFocus)();
        if (!focus) return 0;
        ZR_SDL(SDL_GetMouseState)(x, y);
        return ZR_SDL(SDL_GetWindowID)(focus);
    }
    uint32_t KeyboardFocusWindow() override {
        SDL_Window* focus = ZR_SDL(SDL_GetKeyboardFocus)();
        return focus ? ZR_SDL(SDL_GetWindowID)(focus) : 0;
    }
    void CaptureMouse(bool on) override { ZR_SDL(SDL_CaptureMouse)(on ? SDL_TRUE : SDL_FALSE); }
    bool IsKeyDown(uint32_t vk) override {
        // Once a script drives the keys, the modifiers it holds are the ones asked for: SDL's own
        // state follows the window system too, which sets it from the real keyboard whenever the
        // window gains the focus (late on a loaded computer, between a script's Ctrl and its Z).
        const uint16_t mod = g_ScriptedKeys ? g_ScriptedMods : static_cast<uint16_t>(ZR_SDL(SDL_GetModState)());
        if (vk == 16) return (mod & KMOD_SHIFT) != 0;
        if (vk == 17) return (mod & KMOD_CTRL) != 0;
        if (vk == 18) return (mod & KMOD_ALT) != 0;
        int count = 0;
        const uint8_t* state = ZR_SDL(SDL_GetKeyboardState)(&count);
        auto down = [&](SDL_Keycode key) {
            const SDL_Scancode sc = ZR_SDL(SDL_GetScancodeFromKey)(key);
            return sc > 0 && sc < count && state[sc] != 0;
        };
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return down(static_cast<SDL_Keycode>(std::tolower(static_cast<int>(vk))));
        for (const TKeyPair& k : kKeys) {
            if (k.vk == vk && down(k.sdl)) return true;
        }
        return false;
    }
    void ShowCursor(bool show) override { ZR_SDL(SDL_ShowCursor)(show ? SDL_ENABLE : SDL_DISABLE); }
    uintptr_t CreateMonoCursor(const uint8_t* data, const uint8_t* mask, int32_t w, int32_t h, int32_t hotX,
                               int32_t hotY) override {
        return reinterpret_cast<uintptr_t>(ZR_SDL(SDL_CreateCursor)(data, mask, w, h, hotX, hotY));
    }
    uintptr_t CreateColorCursor(const uint32_t* argb, int32_t w, int32_t h, int32_t hotX, int32_t hotY) override {
        if (!argb || w <= 0 || h <= 0) return 0;
        SDL_Surface* surface = ZR_SDL(SDL_CreateRGBSurfaceWithFormatFrom)(
            const_cast<uint32_t*>(argb), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return 0;
        SDL_Cursor* cursor = ZR_SDL(SDL_CreateColorCursor)(surface, hotX, hotY);
        ZR_SDL(SDL_FreeSurface)(surface);
        return reinterpret_cast<uintptr_t>(cursor);
    }
    uintptr_t ArrowCursor() override {
        if (!m_Arrow) m_Arrow = ZR_SDL(SDL_CreateSystemCursor)(SDL_SYSTEM_CURSOR_ARROW);
        return reinterpret_cast<uintptr_t>(m_Arrow);
    }
    void SetCursor(uintptr_t cursor) override {
        if (cursor) ZR_SDL(SDL_SetCursor)(reinterpret_cast<SDL_Cursor*>(cursor));
    }
    void FreeCursor(uintptr_t cursor) override {
        // The arrow is shared by every window and lives as long as the video layer.
        if (cursor && cursor != reinterpret_cast<uintptr_t>(m_Arrow)) ZR_SDL(SDL_FreeCursor)(reinterpret_cast<SDL_Cursor*>(cursor));
    }
    void SetScreenSaverEnabled(bool on) override {
        if (on) ZR_SDL(SDL_EnableScreenSaver)();
        else ZR_SDL(SDL_DisableScreenSaver)();
    }
    void StartTextInput(bool on) override {
        if (on) ZR_SDL(SDL_StartTextInput)();
        else ZR_SDL(SDL_StopTextInput)();
    }
    void SetTextInputRect(const TRect16& r) override {
        SDL_Rect sr{r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1};
        ZR_SDL(SDL_SetTextInputRect)(&sr);
    }
    int ShowMessageBox(const char* caption, const char* text) override {
        if (ZR_SDL(SDL_ShowSimpleMessageBox)(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0) {
            std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        }
        return 1;
    }

private:
    static void RedrawWhole(uint32_t windowId) {
        if (SDL_Window* w = ZR_SDL(SDL_GetWindowFromID)(windowId))
            if (auto* own = static_cast<CSdlWindow*>(ZR_SDL(SDL_GetWindowData)(w, kWindowKey))) own->RedrawWhole();
    }
    static bool Translate(const SDL_Event& e, TVideoEvent* out) {
        *out = TVideoEvent{};
        switch (e.type) {
        case SDL_QUIT: out->kind = TVideoEvent::QUIT; return true;
        case SDL_WINDOWEVENT:
            out->windowId = e.window.windowID;
            out->x = e.window.data1;
            out->y = e.window.data2;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_EXPOSED:
                RedrawWhole(e.window.windowID);
                out->kind = TVideoEvent::EXPOSED;
                return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                RedrawWhole(e.window.windowID);
                out->kind = TVideoEvent::RESIZED;
                return true;
            case SDL_WINDOWEVENT_MOVED: out->kind = TVideoEvent::MOVED; return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED: out->kind = TVideoEvent::FOCUS_GAINED; return true;
            case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = TVideoEvent::FOCUS_LOST; return true;
            case SDL_WINDOWEVENT_ENTER: out->kind = TVideoEvent::ENTER; return true;
            case SDL_WINDOWEVENT_LEAVE: out->kind = TVideoEvent::LEAVE; return true;
            case SDL_WINDOWEVENT_CLOSE: out->kind = TVideoEvent::CLOSE; return true;
            default: return false;
            }
        case SDL_DISPLAYEVENT: out->kind = TVideoEvent::DISPLAY_CHANGED; return true;
        case SDL_MOUSEMOTION:
            out->kind = TVideoEvent::MOUSE_MOVE;
            out->windowId = e.motion.windowID;
            out->x = e.motion.x;
            out->y = e.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button < SDL_BUTTON_LEFT || e.button.button > SDL_BUTTON_RIGHT) return false;
            out->kind = e.type == SDL_MOUSEBUTTONDOWN ? TVideoEvent::MOUSE_DOWN : TVideoEvent::MOUSE_UP;
            out->windowId = e.button.windowID;
            out->x = e.button.x;
            out->y = e.button.y;
            out->button = e.button.button;  // SDL numbers them 1 left, 2 middle, 3 right as well
            out->clicks = e.button.clicks;
            return true;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.y == 0) return false;
            out->kind = TVideoEvent::WHEEL;
            out->windowId = e.wheel.windowID;
            out->wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            // A script's wheel turns where the script's pointer is.
            if (e.wheel.which != kScriptedMouseId || !ScriptedPointer(&out->x, &out->y))
                ZR_SDL(SDL_GetMouseState)(&out->x, &out->y);
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.padding2 == kScriptedKeyMark) {
                ZR_SDL(SDL_SetModState)(static_cast<SDL_Keymod>(e.key.keysym.mod));
                g_ScriptedKeys = true;
                g_ScriptedMods = e.key.keysym.mod;
            }
            const SDL_Keycode sym = e.key.keysym.sym;
            out->key = SdlKeyToVirtualKey(sym);
            // The key's unshifted character as the system's key-to-character mapping gives it:
            // letters as capitals, no character for Delete and non-ASCII keys.
            if (sym >= 8 && sym < 127) out->character = static_cast<uint32_t>(std::toupper(static_cast<int>(sym)));
            if (!out->key && !out->character) return false;
            out->kind = e.type == SDL_KEYDOWN ? TVideoEvent::KEY_DOWN : TVideoEvent::KEY_UP;
            out->windowId = e.key.windowID;
            out->modifiers = Modifiers(e.key.keysym.mod);
            return true;
        }
        case SDL_TEXTINPUT:
            out->kind = TVideoEvent::TEXT;
            out->windowId = e.text.windowID;
            std::memcpy(out->text, e.text.text, sizeof out->text);
            out->text[sizeof out->text - 1] = 0;
            out->modifiers = Modifiers(ZR_SDL(SDL_GetModState)());
            return true;
        case SDL_TEXTEDITING:
            out->kind = e.edit.text[0] ? TVideoEvent::TEXT_EDITING : TVideoEvent::TEXT_EDIT_END;
            out->windowId = e.edit.windowID;
            std::memcpy(out->text, e.edit.text, sizeof out->text);
            out->text[sizeof out->text - 1] = 0;
            return true;
        default: return false;
        }
    }

    SDL_Cursor* m_Arrow = nullptr;
};

}  // namespace sdl_video_detail

uint32_t SdlKeyToVirtualKey(int32_t sym) {
    if (sym >= 'a' && sym <= 'z') return static_cast<uint32_t>(sym - 'a' + 'A');
    if (sym >= '0' && sym <= '9') return static_cast<uint32_t>(sym);
    for (const sdl_video_detail::TKeyPair& k : sdl_video_detail::kKeys) {
        if (k.sdl == sym) return k.vk;
    }
    return 0;
}

std::unique_ptr<IVideo> CreateSDLVideo(const char** error) {
    if (ZR_SDL(SDL_InitSubSystem)(SDL_INIT_VIDEO) != 0) {
        if (error) *error = sdl_video_detail::KeepError("SDL video could not start");
        return nullptr;
    }
    sdl_video_detail::WatchDisplayConnection();
    // The display's clipboard comes with its video.
    SetClipboard(CreateSDLClipboard());
    return std::make_unique<sdl_video_detail::CSdlVideo>();
}

void PlatformPreferRenderer(bool on) { sdl_video_detail::g_PreferRenderer = on; }
void PlatformDrawUnseenWindows(bool on) { sdl_video_detail::g_DrawUnseen = on; }

const char* PlatformVideoDriver() {
    const char* name = ZR_SDL(SDL_GetCurrentVideoDriver)();
    return name ? name : "";
}

bool PlatformVideoHasDisplay() {
    const char* name = PlatformVideoDriver();
    return *name && std::strcmp(name, "dummy") != 0 && std::strcmp(name, "offscreen") != 0;
}
