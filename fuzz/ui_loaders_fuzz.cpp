// UI template files over arbitrary bytes, loaded into live controls: the input is a template
// file; every section (up to a limit) is loaded as a dialog's own section with its " Objects"
// children, the dialog is opened, drawn, switched to page 2 and given a Tab, each combo box
// is dropped down and closed, and the dialog is deleted. Every section is also loaded alone
// into a fresh slot and over a control of another class. Any bitmap name loads a small
// bitmap (its size from the name's length) except names holding "missing"; every font name
// but "missing.apf" loads a tiny glyph font. Nothing may crash, leak or keep a cache lock.
#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/font_test_fonts.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_template.h"
#include "engine/ui/ui_template_dialog.h"
#include "engine/ui/ui_template_loaders.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ui_loaders_fuzz {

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

void Exercise(window_test::DesktopEnv& env, CUITemplateDialog* dialog) {
    dialog->Open();
    env.Idle();
    dialog->ShowPage(2);
    for (CWindow* c = dialog->FirstChild(); c; c = c->Next()) {
        if ((c->GetStyle() & WS_TABSTOP) && c->GetStyle() & WS_VISIBLE) {
            env.desktop->SetFocus(c);
            break;
        }
    }
    dialog->FocusNext();
    std::vector<CUIComboBox*> combos;
    for (CWindow* c = dialog->FirstChild(); c; c = c->Next()) {
        if (CUIComboBox* combo = ZrCast<CUIComboBox>(c)) combos.push_back(combo);
    }
    for (CUIComboBox* combo : combos) {
        combo->SetSelection(0, 1);
        combo->DropDown(true);
        env.Idle();
        combo->DropDown(false);
    }
    env.Idle();
    env.ws.Pump();
}

}  // namespace ui_loaders_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ui_loaders_fuzz;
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
        for (const std::string& section : sections) {
            CUITemplate reader(&ini, params.c_str(), section.c_str());
            auto* dialog = new CUITemplateDialog(env.desktop, kEmptyRect16, 0);
            LoadTemplateTree(dialog, &reader, nullptr, nullptr, kUITypeTable);
            Exercise(env, dialog);
            delete dialog;

            // The section alone, made fresh and over a window of another class.
            auto* parent = new CUIDialog(env.desktop, window_test::R(10, 10, 200, 150), WS_VISIBLE);
            reader.SetSection(section.c_str());
            CWindow* slot = nullptr;
            LoadControl(&slot, parent, &reader, kUITypeTable);
            CWindow* other = new CUIButton(parent, window_test::R(0, 0, 9, 9), WS_VISIBLE, 1, 0);
            LoadControl(&other, parent, &reader, kUITypeTable);
            env.Idle();
            delete parent;
        }
    }
    ResetTemplateDebug();
    DeleteRLCache();
    return 0;
}
