// The analysis's saved form: it comes back equal, and a save that does not fit the map it is
// loaded with is refused with "INVALIDFORMAT", leaving the analysis as it was.
#include "ai/ai_map_test_util.h"
#include "ai/ai_types.h"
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
    // The analysis alone, as games saved before the script squad lists hold it, unless `lists`.
    std::string Save(bool lists = false) {
        CZRPersistStreamSave s;
        s.AttachPort(std::make_unique<CZRMemPersistPort>());
        ai.SetSquadListsSaved(lists);
        EXPECT_EQ(PersistCatch([&] { ai.Persist(s); }), nullptr);
        return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
    }
    TTextMap map;
    CZRGlobalAI ai;
};

ErrName Load(CZRGlobalAI& into, const std::string& bytes, uint32_t width, uint32_t height, int32_t settlements,
             bool lists = false) {
    into.SetMapCheck(width, height, settlements);
    into.SetSquadListsSaved(lists);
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
    // A map that has made a settlement since (a catapult's crew) still takes it; the new one has
    // no GAIKA.
    CZRGlobalAI later;
    ASSERT_EQ(Load(later, bytes, 2048, 1536, 4), nullptr);
    EXPECT_TRUE(later == saved.ai);
    EXPECT_EQ(later.GetSettlementGAIKA(3), 0);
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
        std::ofstream(std::string(dir) + "/analysis", std::ios::binary) << saved.Save(true);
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
        {"fewer settlements than it saw", bytes, 2048, 1536, 2},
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
        if (std::string(c.what) != "cut short") { EXPECT_EQ(err, ERR_INVALIDFORMAT) << c.what; }
        EXPECT_TRUE(current.ai == before) << c.what;
    }
}

// The script squad lists end the saved form: every slot of the pool with its use, generation, ids
// and cursor, so that a list a script holds across a save and load is the same list afterwards.
TEST(CZRGlobalAIPersist, TheScriptSquadListsComeBackWithTheirIdsCursorsAndGenerations) {
    ResetSquadLists();
    const int32_t a = AllocSquadList();
    for (uint32_t id : {0x12u, 0x22u, 0x32u}) SquadListAdd(a, id);
    *GetSquadListCursor(a) = 2;
    const int32_t stale = AllocSquadList();
    FreeSquadList(stale);
    const int32_t again = AllocSquadList();  // the freed slot, a generation later
    const int32_t d = AllocSquadList();
    SquadListAdd(d, 0x13);
    ASSERT_NE(again, stale);
    const TZRSquadListPoolImage before = SnapshotSquadLists();

    TSaved saved;
    const std::string analysis = saved.Save();
    const std::string bytes = saved.Save(true);
    // After the analysis: 12 bytes a slot, the ids, and the cursors of the two lists with ids.
    ASSERT_EQ(bytes.substr(0, analysis.size()), analysis);
    EXPECT_EQ(bytes.size(), analysis.size() + 1024 * 12 + 4 * 2 + 2 * 4);
    const size_t slot0 = analysis.size();
    EXPECT_EQ(bytes.substr(slot0, 12), std::string("\x01\0\0\0\0\0\0\0\x03\0\0\0", 12));
    EXPECT_EQ(bytes.substr(slot0 + 12, 10), std::string("\x12\0\x22\0\x32\0\x02\0\0\0", 10));
    // Slot 1: in use, generation 1, no ids and so no cursor.
    EXPECT_EQ(bytes.substr(slot0 + 22, 12), std::string("\x01\0\0\0\x01\0\0\0\0\0\0\0", 12));

    ResetSquadLists();
    AllocSquadList();  // something else in the pool, which the load replaces
    CZRGlobalAI loaded;
    ASSERT_EQ(Load(loaded, bytes, 2048, 1536, 3, true), nullptr);
    EXPECT_TRUE(SnapshotSquadLists() == before);
    ASSERT_NE(GetSquadList(a), nullptr);
    EXPECT_EQ(*GetSquadList(a), (std::vector<uint32_t>{0x12, 0x22, 0x32}));
    EXPECT_EQ(*GetSquadListCursor(a), 2u);
    EXPECT_NE(GetSquadList(again), nullptr);
    EXPECT_EQ(GetSquadList(stale), nullptr);
    EXPECT_EQ(*GetSquadList(d), std::vector<uint32_t>{0x13});
    // The next list goes to the first free slot, as it would have without the save.
    EXPECT_EQ(AllocSquadList() % kSquadListPoolSize, 3);

    // A bad slot fails the load and leaves the pool and the analysis as they were.
    auto with = [&](size_t at, const std::string& patch) {
        std::string b = bytes;
        b.replace(at, patch.size(), patch);
        return b;
    };
    struct TCase {
        const char* what;
        std::string bytes;
    };
    const TCase cases[] = {
        {"a cursor beyond its list", with(slot0 + 18, std::string("\x04\0\0\0", 4))},
        {"a used flag of 2", with(slot0, std::string("\x02\0\0\0", 4))},
        {"a generation out of range", with(slot0 + 4, std::string("\0\0\0\x01", 4))},
        {"more ids than bytes", with(slot0 + 8, std::string("\xFF\xFF\0\0", 4))},
        {"cut short", bytes.substr(0, bytes.size() - 3)},
    };
    for (const TCase& c : cases) {
        const TZRSquadListPoolImage pool = SnapshotSquadLists();
        CZRGlobalAI current = saved.ai;
        EXPECT_NE(Load(current, c.bytes, 2048, 1536, 3, true), nullptr) << c.what;
        EXPECT_TRUE(SnapshotSquadLists() == pool) << c.what;
        EXPECT_TRUE(current == saved.ai) << c.what;
    }
    ResetSquadLists();
}
