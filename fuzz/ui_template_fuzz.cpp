// UI template files over arbitrary bytes: the input is a template file, optionally followed by
// "\n=====\n" and a second file that "Template" keys can name as "other.ini". Every key of
// every section is read through the section reader in each of its forms, the values are parsed
// as numbers, points, colours, ids and styles, and the raw values are evaluated as expressions.
// Nothing may crash, read out of bounds or loop: references that refer back to themselves must
// end in an error.
#include "engine/core/hash_ini.h"
#include "engine/core/resource_loader.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/rl_cache.h"
#include "engine/ui/ui_template.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ui_template_fuzz {

constexpr size_t kMaxSections = 48;
constexpr size_t kMaxKeys = 48;

// Serves "other.ini" from the input; every other INI is empty and no bitmap exists.
class InputLoader : public CRL {
public:
    explicit InputLoader(std::string other) : m_Other(std::move(other)) {}
    ErrName Load(uint32_t type, const char* name, void** out, void* /*param*/) override {
        if (type != RES_INI) return ERR_FILENOTFOUND;
        auto* ini = new CHashIni(8, 32);
        if (std::strcmp(name, "other.ini") == 0) ini->ReadText(m_Other.data(), m_Other.size());
        *out = ini;
        return nullptr;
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

const TStyleWord kWords[] = {{"TRANSPARENT", 0x1}, {"HIDDEN", 0x2}, {"DISABLED", 0x200}, {"HSCROLL", 0},
                             {"VSCROLL", 0x80000}};
const TStyleTable kTable{kWords, 5};

void ReadKey(CUITemplate& t, const std::string& key) {
    std::string value;
    t.GetString(key.c_str(), &value);
    char small[24];
    t.GetString(key.c_str(), small, sizeof small);
    uint32_t u = 0;
    int32_t l = 0;
    int16_t s = 0;
    TColor c;
    t.GetLong(key.c_str(), &u);
    t.GetSignedLong(key.c_str(), &l);
    t.GetShort(key.c_str(), &s);
    t.GetColor(key.c_str(), &c);
    t.GetId(key.c_str(), &u);
    CBitmap* bitmap = nullptr;
    TPoint16 point{0, 0};
    if (t.GetImage(key.c_str(), &bitmap, &point)) {
        void* object = static_cast<CObject*>(bitmap);
        GetRLCache()->Free(RES_BITMAP_OPTIONS, &object);
    }
    int16_t x = 0, y = 0;
    ParsePoint(value, &x, &y);
    uint32_t style = 0;
    ParseStyle(value.c_str(), &style, &kTable);
}

}  // namespace ui_template_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ui_template_fuzz;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string other;
    const size_t split = input.find("\n=====\n");
    if (split != std::string_view::npos) {
        other.assign(input.substr(split + 7));
        input = input.substr(0, split);
    }
    DeleteRLCache();
    GetRLCache()->SetLoader(std::make_unique<InputLoader>(other));
    ResetTemplateDebug();
    SetTemplateDebug(size > 0 && (data[0] & 1));
    {
        CHashIni ini(16, 64);
        ini.ReadText(input.data(), input.size());
        // Names first: reading adds ";key" entries to the sections being read.
        std::vector<std::string> sections;
        for (TIniSection* s = ini.GetFirstSection(); s && sections.size() < kMaxSections; s = CHashIni::GetNextKey(s))
            sections.emplace_back(CHashIni::GetSectionName(s));
        const char* params = sections.empty() ? nullptr : sections.front().c_str();
        for (const std::string& section : sections) {
            std::vector<std::string> keys;
            for (TIniKey* k = ini.GetFirstKey(section.c_str()); k && keys.size() < kMaxKeys; k = CHashIni::GetNextKey(k))
                keys.emplace_back(CHashIni::GetKeyName(k));
            CUITemplate t(&ini, params, section.c_str());
            for (const std::string& key : keys) {
                ReadKey(t, key);
                if (const char* raw = ini.GetValue(section.c_str(), key.c_str())) {
                    int32_t v = 0;
                    EvaluateTemplateExpression(&ini, raw, &v);
                }
            }
            // Keys that only the template section holds.
            ReadKey(t, "Rect");
            ReadKey(t, "Id");
        }
    }
    ResetTemplateDebug();
    DeleteRLCache();
    return 0;
}
