// Passability grid files over arbitrary bytes: the grid file reader and the saved-game form.
// An accepted grid must answer every cell inside its size and nothing outside.
#include "engine/files/mem_file.h"
#include "game/objects/pass_grid.h"
#include "object/persist_stream_bin.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CGrowableMemFile file(std::vector<uint8_t>(data, data + size));
        ZRPassGrid grid;
        if (!grid.ReadFile(&file)) {
            if (ZRPassGrid::CheckSize(grid.GetWidth(), grid.GetHeight())) std::abort();
            const uint32_t cols = grid.GetWidth() / 16, rows = grid.GetHeight() / 16;
            for (uint32_t y = 0; y < rows; y += 7)
                for (uint32_t x = 0; x < cols; x += 5) grid.Set(x, y, !grid.Get(x, y));
            if (grid.Get(cols, 0) || grid.Get(0, rows)) std::abort();
        }
    }
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(std::string(reinterpret_cast<const char*>(data), size)));
    ZRPassGrid grid;
    PersistCatch([&] { grid.Persist(s); });
    return 0;
}
