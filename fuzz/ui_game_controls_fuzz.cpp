// The game's control types over arbitrary template files: every section (up to a limit) is loaded
// as an interface bar's own section with its " Objects" children through the game's type table,
// the bar is opened, sent the interface's events (refresh, selection change, army join and
// leave, the open notification), drawn, faded and deleted; each section is also loaded alone into
// a fresh slot and over a control of another class. Bitmaps and fonts come from the names as in
// ui_loaders_fuzz. Nothing may crash, leak or keep a cache lock.
#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_loaders.h"
#include "ingame/cmd_interface.h"
#include "ingame/interface_wnd.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ui_game_controls_fuzz {

constexpr size_t kMaxSections = 24;

class FuzzLoader : public CRL {
public:
    explicit FuzzLoader(std::string other) : m_Other(std::move(other)) {}
    ErrName Load(uint32_t type, const char* name, void** out, void* /*param*/) override {
        const std::string_view n(name);
        if (type == RES_INI) {
            auto* ini = new CHashIni(8, 32);
            if (n == "other.ini") ini->ReadText(m_Other.data(), m_Other.size());
            *out = ini;
            return nullptr;
        }
        if (type == RES_ABCF_FONT) {
            if (n == "missing.apf") return ERR_FILENOTFOUND;
            *out = static_cast<CObject*>(font_test_fonts::TinyFont().release());
            return nullptr;
        }
        if (type == RES_BITMAP || type == RES_BITMAP_OPTIONS) {
            const std::string_view file = n.substr(0, n.find_first_of(",;"));
            if (file.find("missing") != std::string_view::npos) return ERR_FILENOTFOUND;
            const int side = 1 + static_cast<int>(file.size() % 40);
            auto* b = new CBitmap();
            b->Create(side, side, PIXEL_555, nullptr, 1);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) b->SetPixel(x, y, (x + y) & 1 ? 0x1F : 0x7C00);
            *out = static_cast<CObject*>(b);
            return nullptr;
        }
        return ERR_FILENOTFOUND;
    }
    ErrName Free(uint32_t type, void** object) override {
        if (type == RES_INI) delete static_cast<CHashIni*>(*object);
        else delete static_cast<CObject*>(*object);
        *object = nullptr;
        return nullptr;
    }

private:
    std::string m_Other;
};

void Exercise(window_test::DesktopEnv& env, CZRInterfaceWnd* bar) {
    bar->Open();
    const uint32_t codes[] = {kUIEvtRefresh, kUIEvtSelection, kUIEvtArmyJoin, kUIEvtArmyLeave, EV_STORELAYOUT};
    for (uint32_t code : codes) {
        TEvent e;
        e.code = code;
        bar->OnEvent(&e);
    }
    env.Idle();
    bar->Hide();
    bar->Show();
    env.Idle();
    env.ws.Pump();
}

}  // namespace ui_game_controls_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ui_game_controls_fuzz;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string other;
    const size_t split = input.find("\n=====\n");
    if (split != std::string_view::npos) {
        other.assign(input.substr(split + 7));
        input = input.substr(0, split);
    }
    DeleteRLCache();
    GetRLCache()->SetLoader(std::make_unique<FuzzLoader>(other));
    ResetTemplateDebug();
    {
        CHashIni ini(16, 64);
        ini.ReadText(input.data(), input.size());
        std::vector<std::string> sections;
        for (TIniSection* s = ini.GetFirstSection(); s && sections.size() < kMaxSections; s = CHashIni::GetNextKey(s))
            sections.emplace_back(CHashIni::GetSectionName(s));
        const std::string params = sections.empty() ? std::string() : sections.front();
        window_test::DesktopEnv env(320, 240);
        const std::vector<int32_t> commands;
        for (const std::string& section : sections) {
            CUITemplate reader(&ini, params.c_str(), section.c_str());
            CZRInterfaceWnd* bar = section.size() % 2 ? new CZRCmdInterface(env.desktop, window_test::R(0, 0, 319, 79), &commands, "")
                                                      : new CZRInterfaceWnd(env.desktop, window_test::R(0, 0, 319, 79), "");
            LoadTemplateTree(bar, &reader, nullptr, nullptr, kZRUITypeTable);
            Exercise(env, bar);
            delete bar;

            // The section alone, made fresh and over a window of another class.
            auto* parent = new CUIDialog(env.desktop, window_test::R(10, 10, 200, 150), WS_VISIBLE);
            reader.SetSection(section.c_str());
            CWindow* slot = nullptr;
            LoadControl(&slot, parent, &reader, kZRUITypeTable);
            CWindow* other = new CUIButton(parent, window_test::R(0, 0, 9, 9), WS_VISIBLE, 1, 0);
            LoadControl(&other, parent, &reader, kZRUITypeTable);
            env.Idle();
            delete parent;
        }
    }
    ResetTemplateDebug();
    DeleteRLCache();
    return 0;
}
