// ai_map_test_util.h -- maps for the map analysis tests drawn as text: one character per 64-unit
// cell, '#' blocked land, '~' open water, anything else open land. Rows must be multiples of 8
// characters wide (the grids' rows hold whole words). Test code only.
#pragma once

#include "ai/global_ai.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace aitest {

struct TTextMap {
    explicit TTextMap(const std::vector<std::string>& rows) {
        const uint32_t w = static_cast<uint32_t>(rows.at(0).size()) * 64, h = static_cast<uint32_t>(rows.size()) * 64;
        pass = std::make_unique<ZRGridPass>(w, h);
        terrain = std::make_unique<ZRGridNibble>(w, h);
        EXPECT_TRUE(pass->HasCells() && terrain->HasCells()) << w << " x " << h;
        for (uint32_t y = 0; y < rows.size(); ++y)
            for (uint32_t x = 0; x < rows[y].size(); ++x) {
                const char c = rows[y][x];
                if (c == '~') terrain->Set(x * 64, y * 64, TZRAIMapGrids::kWater);
                if (c == '#')
                    for (uint32_t cy = 0; cy < 4; ++cy)
                        for (uint32_t cx = 0; cx < 4; ++cx) pass->Set(x * 64 + cx * 16, y * 64 + cy * 16, 1);
            }
        input.grids.width = w;
        input.grids.height = h;
        input.grids.pass = pass.get();
        input.grids.terrain = terrain.get();
    }
    // Rows of the same text.
    static std::vector<std::string> Fill(size_t width, size_t height, char c) {
        return std::vector<std::string>(height, std::string(width, c));
    }
    // A settlement whose central building stands at slot (sx, sy)'s centre; further seeding
    // buildings at the given slots.
    TZRAISettlementSeeds& AddSettlement(int32_t sx, int32_t sy, std::vector<std::pair<int32_t, int32_t>> more = {}) {
        TZRAISettlementSeeds s;
        s.seeded = true;
        s.centre = TPoint{sx * 128 + 64, sy * 128 + 64};
        s.buildings.push_back(TZRAIBuildingSeed{s.centre, true, false});
        for (auto [x, y] : more) s.buildings.push_back(TZRAIBuildingSeed{TPoint{x * 128 + 64, y * 128 + 64}, false, false});
        input.settlements.push_back(s);
        return input.settlements.back();
    }

    std::unique_ptr<ZRGridPass> pass;
    std::unique_ptr<ZRGridNibble> terrain;
    TZRAIMapInput input;
};

// The slot grid as text, one character a slot: '.' for 0, else 'a' + index - 1 (indexes to 26).
inline std::vector<std::string> SlotPicture(const std::vector<uint16_t>& slots, int32_t rx, int32_t ry) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < ry; ++y) {
        std::string r;
        for (int32_t x = 0; x < rx; ++x) {
            const uint16_t v = slots[static_cast<size_t>(y) * rx + x];
            r += v == 0 ? '.' : v <= 26 ? static_cast<char>('a' + v - 1) : '*';
        }
        rows.push_back(r);
    }
    return rows;
}

}  // namespace aitest
