// The analysis's saved form: it comes back equal, and a save that does not fit the map it is
// loaded with is refused with "INVALIDFORMAT", leaving the analysis as it was.
#include "ai/ai_map_test_util.h"
#include "ai/global_ai.h"

#include "engine/core/crc32.h"
#include "engine/core/errors.h"
#include "object/persist_stream_bin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using aitest::TTextMap;

// Two settlements on the land strip of a sea with an island, with some bookkeeping filled in.
struct TSaved {
    TSaved() : map(Rows()) {
        map.AddSettlement(4, 10, {{6, 10}});
        map.AddSettlement(12, 10);
        map.input.settlements.push_back(TZRAISettlementSeeds{});  // an entry without a settlement
        ai.BuildMap(map.input);
        ai.GetGAIKA(1).squads = {0x13, 0x20};
        ai.GetLSAs()[1].shipneed[3] = 2;
        ai.GetLSAs()[1].shipcount[15] = -1;
        ai.GetLSAs()[1].ships = {900, 901};
        ai.GetMAIKAs().push_back(TZRMAIKA{1, 2, 3});
        ai.GetMAIKAs().push_back(TZRMAIKA{2, 1, 1});
    }
    static std::vector<std::string> Rows() {
        auto rows = TTextMap::Fill(32, 24, '~');
        rows[2] = rows[9] = "~~~~########~~~~~~~~~~~~~~~~~~~~";
        for (int y = 3; y <= 8; ++y) rows[y] = "~~~~#......#~~~~~~~~~~~~~~~~~~~~";
        rows[14] = rows[15] = std::string(32, '#');
        for (int y = 16; y <= 23; ++y) rows[y] = std::string(32, '.');
        return rows;
    }
    std::string Save() {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        EXPECT_EQ(PersistCatch([&] { ai.Persist(s); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    TTextMap map;
    CZRGlobalAI ai;
};

ErrName Load(CZRGlobalAI& into, const std::string& bytes, uint32_t width, uint32_t height, int32_t settlements) {
    into.SetMapCheck(width, height, settlements);
    CZRPersistStreamLoad s;
    s.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { into.Persist(s); });
}

}  // namespace

TEST(CZRGlobalAIPersist, ASavedAnalysisComesBackEqualWithItsNumbering) {
    TSaved saved;
    ASSERT_GT(saved.ai.GetGAIKACount(), 3u);
    const std::string bytes = saved.Save();
    CZRGlobalAI loaded;
    ASSERT_EQ(Load(loaded, bytes, 2048, 1536, 3), nullptr);
    EXPECT_TRUE(loaded == saved.ai);
    EXPECT_EQ(loaded.GetGAIKAAt(4 * 128, 10 * 128), saved.ai.GetGAIKAAt(4 * 128, 10 * 128));
    EXPECT_EQ(loaded.GetSettlementGAIKA(1), 2);
    // The slot grid is written value by value, little-endian: it ends the bytes before the
    // MAIKAs (4 + 2 x 6) and the settlements (4 + 3 x 4).
    const size_t end = bytes.size() - (4 + 12) - (4 + 12);
    const std::vector<uint16_t>& slots = saved.ai.GetSlots();
    const uint16_t last = slots.back();
    EXPECT_EQ(static_cast<uint8_t>(bytes[end - 2]), last & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[end - 1]), last >> 8);
    // The whole layout, pinned: a change of any field's width or order shows here, which a round
    // trip through the same code cannot see.
    EXPECT_EQ(bytes.size(), 1206u);
    EXPECT_EQ(Crc32(bytes.data(), bytes.size()), 0x45BA5CF2u);
    // The seed of the saved form's fuzz target, written when ZR_WRITE_AI_SEEDS names a folder.
    if (const char* dir = std::getenv("ZR_WRITE_AI_SEEDS"))
        std::ofstream(std::string(dir) + "/analysis", std::ios::binary) << bytes;
}

TEST(CZRGlobalAIPersist, ASaveThatDoesNotFitTheMapIsRefusedAndChangesNothing) {
    TSaved saved;
    const std::string bytes = saved.Save();
    const size_t slotBytes = saved.ai.GetSlots().size() * 2;
    const size_t slotsAt = bytes.size() - 32 - slotBytes;
    struct TCase {
        const char* what;
        std::string bytes;
        uint32_t width, height;
        int32_t settlements;
    };
    std::string badSlot = bytes;
    badSlot[slotsAt] = static_cast<char>(0xFF);
    badSlot[slotsAt + 1] = static_cast<char>(0x7F);
    std::string badCount = bytes;
    badCount[0] = badCount[1] = badCount[2] = static_cast<char>(0xFF);
    std::string badSettlementIndex = bytes;
    // GAIKA 1's settlement field: 4 x 2 box, 8 centre, 2 LSA bytes into record 1 (record 0 is
    // 30 bytes: no neighbours, no squads).
    const size_t field = 4 + 30 + 8 + 8 + 2;
    badSettlementIndex[field] = 9;
    const TCase cases[] = {
        {"a map of another width", bytes, 2560, 1536, 3},
        {"another settlement count", bytes, 2048, 1536, 4},
        {"a slot naming no GAIKA", badSlot, 2048, 1536, 3},
        {"a GAIKA count beyond the bytes", badCount, 2048, 1536, 3},
        {"a settlement beyond the map's list", badSettlementIndex, 2048, 1536, 3},
        {"cut short", bytes.substr(0, bytes.size() - 5), 2048, 1536, 3},
    };
    for (const TCase& c : cases) {
        TSaved current;
        current.ai.GetMAIKAs().clear();  // differs from the save
        CZRGlobalAI before = current.ai;
        const ErrName err = Load(current.ai, c.bytes, c.width, c.height, c.settlements);
        ASSERT_NE(err, nullptr) << c.what;
        if (std::string(c.what) != "cut short") EXPECT_EQ(err, ERR_INVALIDFORMAT) << c.what;
        EXPECT_TRUE(current.ai == before) << c.what;
    }
}
