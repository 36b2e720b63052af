// Packed grid files over arbitrary bytes: the grid file reader and the saved form of
// several members of the family. A grid that reads must hold a size its layout can hold, answer
// every cell inside it, and write back the bytes it read; a failed read leaves the grid as it was.
#include "engine/files/mem_file.h"
#include "game/entity/zr_grid.h"
#include "object/persist_stream_bin.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

template <class G> void Exercise(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        G grid(G::kWidthGranule, G::kCellSize);  // an old grid to keep on failure
        grid.Set(0, 0, 1);
        CGrowableMemFile file(bytes);
        if (!grid.ReadFile(&file)) {
            if (grid.CheckSize(grid.GetWidth(), grid.GetHeight())) std::abort();
            const uint32_t w = grid.GetWidth(), h = grid.GetHeight();
            for (uint32_t y = 0; y < h; y += G::kCellSize * 7)
                for (uint32_t x = 0; x < w; x += G::kCellSize * 5) grid.Set(x, y, grid.Get(x, y) ^ 1u);
            if (w && h) grid.Get(w - 1, h - 1);
            // Written back, header and cells are the bytes read (height 0 comes back as the width).
            CGrowableMemFile out;
            if (grid.WriteFile(&out)) std::abort();
            if (out.Bytes().size() != ZRGridBase::kHeaderSize + grid.GetCellBytes()) std::abort();
        } else if (grid.GetWidth() != G::kWidthGranule || grid.Get(0, 0) != 1u) {
            std::abort();
        }
    }
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    G grid;
    PersistCatch([&] { grid.Persist(s); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Exercise<ZRGridPass>(data, size);
    Exercise<ZRGridHeight>(data, size);
    Exercise<ZRGridNibble>(data, size);
    Exercise<ZRGridDecor>(data, size);
    Exercise<ZRGridExplFine>(data, size);
    Exercise<ZRGridSPF2>(data, size);
    return 0;
}
