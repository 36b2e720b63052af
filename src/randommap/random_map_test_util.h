// random_map_test_util.h -- the random map tests' world: the map tests' headless game, a record
// for an 8192-unit map with two players, and stub stages that log their calls. Test code only.
#pragma once

#include "game/map/map.h"
#include "game/map/map_world_test.h"
#include "game/map/random_map_settings.h"
#include "game/map/terrain.h"
#include "randommap/fractal_noise.h"
#include "randommap/random_map_generator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rmtest {

// The stub stages read ridges, races, templateError and onImport only when they are called, so a
// test may set these at any time before it generates. Afterwards calls lists the stages in the
// order they ran.
class RandomMapTest : public ::testing::Test {
protected:
    // The stages capture this, so they must not be used after the fixture is gone.
    RandomMapTest() {
        SetDefaultRandomMapSettings(&settings, "data/RandomMap/hills.rm.xml");
        settings.mapsize = 8192;
        stages.templateRelief = [this](CZRRandomMapGenerator& gen, const char* file, CFractalNoise& t) {
            calls.push_back(std::string("template ") + file);
            // A plateau with a low strip along the top edge.
            for (int32_t y = 0; y < t.GetSize(); ++y)
                for (int32_t x = 0; x < t.GetSize(); ++x) *t.At(x, y) = y < 40 ? 0.0f : 1.0f;
            // Handed over even when templateError is set, since the error is returned only after
            // the relief and the ridges are filled in.
            gen.GetRidges() = ridges;
            return templateError;
        };
        stages.placeRacePoints = [this](CZRRandomMapGenerator& gen) {
            calls.push_back("race points");
            // Overwrites only the first races.size() entries; the others stay as the generator has
            // them.
            for (size_t i = 0; i < races.size(); ++i) gen.GetRaceEntry(static_cast<int32_t>(i)) = races[i];
            return static_cast<ErrName>(nullptr);
        };
        stages.importSettlement = [this](CZRRandomMapGenerator&, CFractalNoise&, float, int32_t index, TPoint at,
                                         int32_t player) {
            calls.push_back("import " + std::to_string(index) + " at " + std::to_string(at.x) + "," +
                            std::to_string(at.y) + " for " + std::to_string(player));
            // Lets a test spawn objects in the middle of generation, as a real settlement would.
            // When it is empty the stage only logs.
            if (onImport) onImport(at);
            return static_cast<ErrName>(nullptr);
        };
        stages.buildInfluence = [this](CZRRandomMapGenerator&, CFractalNoise&) {
            calls.push_back("influence");
            return static_cast<ErrName>(nullptr);
        };
        stages.runScript = [this](CZRRandomMapGenerator&, const char* file) {
            calls.push_back(std::string("script ") + file);
            return static_cast<ErrName>(nullptr);
        };
        stages.placeShipyards = [this](CZRRandomMapGenerator&) {
            calls.push_back("shipyards");
            return static_cast<ErrName>(nullptr);
        };
    }

    // The terrain codes of the 64-unit cells, one hexadecimal digit each, a row per line.
    static std::string Codes(CZRMap& map) {
        std::string out;
        ZRGridNibble& t = map.GetTerrain()->GetTerrainGrid();
        for (uint32_t y = 0; y < map.GetHeight(); y += 64) {
            // The grid holds four-bit codes, so each value from 0 to 15 picks one digit: 10 gives
            // 'a'. One point is read per cell, at its lowest x and y.
            for (uint32_t x = 0; x < map.GetWidth(); x += 64) out += "0123456789abcdef"[t.Get(x, y)];
            out += '\n';
        }
        return out;
    }
    // The reverse of Codes: the digit in row r and column c goes to the point c * 64, r * 64.
    // Cells beyond the given rows keep their code, and a character that is no hexadecimal digit
    // makes std::stoi throw.
    static void SetCodes(CZRMap& map, const std::vector<std::string>& rows) {
        ZRGridNibble& t = map.GetTerrain()->GetTerrainGrid();
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                t.Set(static_cast<uint32_t>(c * 64), static_cast<uint32_t>(r * 64),
                      static_cast<uint32_t>(std::stoi(std::string(1, rows[r][c]), nullptr, 16)));
    }
    // A copy of the raw cell bytes, so two states of a grid can be compared as strings.
    static std::string Bytes(const ZRGridBase& g) {
        return std::string(reinterpret_cast<const char*>(g.GetData()), g.GetCellBytes());
    }

    maptest::CMapWorld world;
    CZRRandomMapSettings settings;
    TRandomMapStages stages;
    std::vector<std::string> calls;
    std::vector<TRmRidge> ridges;
    std::vector<TRmRaceEntry> races;
    // What the template stage returns; null lets generation go on to the stages after it.
    ErrName templateError = nullptr;
    std::function<void(TPoint)> onImport;
};

}  // namespace rmtest
