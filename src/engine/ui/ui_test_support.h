// ui_test_support.h -- fakes shared by the UI tests: a resource loader that serves INI texts and
// bitmaps from memory, a window that records the notifications it receives with their time,
// and small bitmap helpers.
#pragma once

#include "engine/core/debug_trace.h"
#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {

// Serves type 7 from `inis` (a missing name is an empty INI, as the engine's loader does) and
// types 9 and 25 from `bitmaps` (the name up to the first "," or ";").
class MemoryLoader : public CRL {
public:
    std::map<std::string, std::string> inis;
    std::map<std::string, int> bitmaps;  // name -> width (square, 5-5-5, filled with 1)
    int iniLoads = 0;
    int bitmapLoads = 0;
    int bitmapFrees = 0;

    ErrName Load(uint32_t type, const char* name, void** out, void* /*param*/) override {
        if (type == RES_INI) {
            ++iniLoads;
            auto* ini = new CHashIni(32, 128);
            auto it = inis.find(name);
            if (it != inis.end()) ini->ReadText(it->second.data(), it->second.size());
            *out = ini;
            return nullptr;
        }
        if (type == RES_BITMAP || type == RES_BITMAP_OPTIONS) {
            const std::string file(name, std::strcspn(name, ",;"));
            auto it = bitmaps.find(file);
            if (it == bitmaps.end()) return ERR_FILENOTFOUND;
            ++bitmapLoads;
            auto* b = new CBitmap();
            b->Create(it->second, it->second, PIXEL_555, nullptr, 1);
            for (int y = 0; y < it->second; ++y)
                for (int x = 0; x < it->second; ++x) b->SetPixel(x, y, 1);
            *out = static_cast<CObject*>(b);
            return nullptr;
        }
        return nullptr;
    }
    ErrName Free(uint32_t type, void** object) override {
        if (type == RES_INI) delete static_cast<CHashIni*>(*object);
        else {
            ++bitmapFrees;
            delete static_cast<CObject*>(*object);
        }
        *object = nullptr;
        return nullptr;
    }
};

// A fresh resource cache over a MemoryLoader for the test's lifetime.
struct CacheScope {
    CacheScope() {
        DeleteRLCache();
        auto l = std::make_unique<MemoryLoader>();
        loader = l.get();
        GetRLCache()->SetLoader(std::move(l));
    }
    ~CacheScope() { DeleteRLCache(); }
    MemoryLoader* loader = nullptr;
};

// Collects the debug trace for the test's lifetime.
struct TraceScope {
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Sink(const char* text) { Lines().push_back(text); }
    TraceScope() {
        Lines().clear();
        previous = SetDebugTraceSink(Sink);
    }
    ~TraceScope() { SetDebugTraceSink(previous); }
    bool Has(const std::string& text) const {
        for (const std::string& l : Lines()) {
            if (l == text) return true;
        }
        return false;
    }
    DebugTraceSink previous = nullptr;
};

struct Note {
    uint32_t code;
    intptr_t p1;
    intptr_t p2;
    uint32_t time;
    void* source;
};

// A window that records every event it gets (code, parameters, the clock at delivery), its
// mouse calls and its keys.
class NoteWindow : public window_test::RecordingWindow {
public:
    NoteWindow(CWindow* parent, TRect16 rect, uint32_t pixel = 0, uint32_t style = WS_VISIBLE)
        : RecordingWindow(parent, rect, pixel, style) {}
    std::vector<Note> notes;
    intptr_t answer = 0;  // what OnEvent answers
    intptr_t OnEvent(TEvent* e) override {
        notes.push_back(Note{e->code, e->p1, e->p2, SystemTime(), e->source});
        return answer;
    }
    std::vector<Note> With(uint32_t code) const {
        std::vector<Note> out;
        for (const Note& n : notes) {
            if (n.code == code) out.push_back(n);
        }
        return out;
    }
};

// A 5-5-5 bitmap filled with one pixel value.
inline std::unique_ptr<CBitmap> FilledBitmap(int w, int h, uint32_t pixel) {
    auto b = std::make_unique<CBitmap>();
    b->Create(w, h, PIXEL_555, nullptr, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixel(x, y, pixel);
    return b;
}

}  // namespace ui_test
