// ui_loader_test_support.h -- what the template loader, template dialog and combo box tests
// share: the gallery fixture mounted with the engine's own resource loaders, an in-memory
// loader that also serves a tiny glyph font, a log catcher and a dump of a loaded tree.
#pragma once

#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/ui/ui_control.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_test_support.h"

#include <cstdio>
#include <memory>
#include <string>

namespace ui_loader_test {

inline std::string FixtureFolder() { return std::string(ZR_SOURCE_DIR) + "/tests/fixtures/ui"; }

// The fixture folder at the root of the mounted tree, the shipped fonts under "fonts", and the
// engine's loader chain (INI, BMP, "ABCF" fonts) behind a fresh cache.
struct GalleryScope {
    GalleryScope() {
        ResetMountsForTests();
        InitMounts(4);
        MountOSFolder("", FixtureFolder());
        MountOSFolder("fonts/", std::string(ZR_SOURCE_DIR) + "/content/data/fonts");
        InstallBitmapLoaders();
        InstallFontLoaders();
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
    }
    ~GalleryScope() {
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
    }
};

// ui_test::MemoryLoader that also serves the tiny test font for every type-13 name but
// "missing.apf".
class FontMemoryLoader : public ui_test::MemoryLoader {
public:
    int fontLoads = 0;
    int fontFrees = 0;
    ErrName Load(uint32_t type, const char* name, void** out, void* param) override {
        if (type != RES_ABCF_FONT) return MemoryLoader::Load(type, name, out, param);
        if (std::string(name) == "missing.apf") return ERR_FILENOTFOUND;
        ++fontLoads;
        *out = static_cast<CObject*>(font_test_fonts::TinyFont().release());
        return nullptr;
    }
    ErrName Free(uint32_t type, void** object) override {
        if (type == RES_ABCF_FONT) ++fontFrees;
        return MemoryLoader::Free(type, object);
    }
};

struct MemoryScope {
    MemoryScope() {
        DeleteRLCache();
        auto l = std::make_unique<FontMemoryLoader>();
        loader = l.get();
        GetRLCache()->SetLoader(std::move(l));
    }
    ~MemoryScope() { DeleteRLCache(); }
    FontMemoryLoader* loader = nullptr;
};

// Collects what the program log writes while it lives.
struct LogScope {
    static std::string& Text() {
        static std::string text;
        return text;
    }
    static void Sink(const char* t) { Text() += t; }
    LogScope() {
        Text().clear();
        DeleteLog();
        previous = SetDebugOutputSink(Sink);
    }
    ~LogScope() {
        SetDebugOutputSink(previous);
        DeleteLog();
    }
    bool Has(const char* line) const { return Text().find(std::string("\r\n ") + line) != std::string::npos; }
    DebugOutputSink previous = nullptr;
};

// An INI from text, with a reader on its section.
struct IniReader {
    IniReader(const char* text, const char* section, const char* params = nullptr) : ini(32, 128) {
        ini.ReadText(text, std::strlen(text));
        reader = std::make_unique<CUITemplate>(&ini, params, section);
    }
    CHashIni ini;
    std::unique_ptr<CUITemplate> reader;
};

// One line per direct child in creation order: class, rectangle, id, style, target id.
inline std::string DumpTree(CWindow* root) {
    std::string out;
    for (CWindow* c = root->LastChild(); c; c = c->Prev()) {
        const TRect16& r = c->Rect();
        auto* control = ZrCast<CUIControl>(c);
        char line[200];
        std::snprintf(line, sizeof line, "%s (%d,%d)-(%d,%d) id %x style %x target %x\n", c->GetClassName(), r.left,
                      r.top, r.right, r.bottom, c->GetId(), c->GetStyle(), control ? control->TargetId() : 0u);
        out += line;
    }
    return out;
}

}  // namespace ui_loader_test
