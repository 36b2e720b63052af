// The INI reader over arbitrary bytes: parse, look up, write back, and parse the written text
// again, which must give the same text (the fixed layout is stable).
#include "engine/core/hash_ini.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CHashIni ini(7, 13);
    ini.ReadText(reinterpret_cast<const char*>(data), size);
    for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNextKey(s)) {
        for (TIniKey* k = CHashIni::GetSectionFirstKey(s); k; k = CHashIni::GetNextKey(k)) {
            const char* section = CHashIni::GetSectionName(s);
            const char* key = CHashIni::GetKeyName(k);
            int32_t i = 0;
            TIniRGB rgb;
            int16_t x = 0, y = 0;
            char buf[16];
            ini.GetInt(section, key, &i);
            ini.GetRGB(section, key, &rgb);
            ini.GetPoint(section, key, &x, &y);
            ini.GetString(section, key, buf, sizeof buf);
        }
    }
    std::string once = ini.WriteText();
    CHashIni again(7, 13);
    again.ReadText(once.data(), once.size());
    if (again.WriteText() != once) std::abort();
    return 0;
}
