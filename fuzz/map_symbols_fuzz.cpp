// The symbol map reader: any bytes load or fail cleanly, and lookups and formatting stay in
// bounds either way.
#include "engine/core/map_symbols.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("zr_map_fuzz_" + std::to_string(reinterpret_cast<uintptr_t>(&size)) + ".map")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (LoadMapFile(path.c_str()) == nullptr) {
        char text[256];
        const uintptr_t probes[] = {0, 1, 0x1000, 0x1001, 0xffff, UINTPTR_MAX};
        for (uintptr_t a : probes) {
            FormatMapSymbol(a, FindMapSymbol(a), text, sizeof text);
            FormatMapSymbolAtFault(a, FindMapSymbol(a), text, sizeof text);
        }
    }
    FreeMapSymbols();
    std::filesystem::remove(path);
    return 0;
}
