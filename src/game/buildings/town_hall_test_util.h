// town_hall_test_util.h -- the town hall tests' world: the building tests' game with real
// settlements, plus village, shipyard, city, outpost, tavern, teleport and inn classes, the
// tribute and loan commands, a recorder of script error reports and script runners. Test code
// only.
#pragma once

#include "engine/core/le.h"
#include "engine/core/log.h"
#include "game/buildings/outpost.h"
#include "game/buildings/settlement_test_util.h"
#include "game/buildings/tavern.h"
#include "game/buildings/teleport.h"
#include "game/buildings/town_hall.h"
#include "game/objects/sc_registry.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "script/code_block.h"
#include "script/interpreter.h"
#include "script/script_compile.h"
#include "script/script_errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace halltest {

inline std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
}

// What went to the debugger output (the log's lines go there too).
inline std::vector<std::string>& DebugLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline const char* const kHallClasses[][2] = {
    {"classes/BaseTownhall.sc.xml",
     "<class id=\"BaseTownhall\" cpp_class=\"CZRTownHall\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1000\" sight=\"500\" radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/City.sc.xml", "<class id=\"City\" parent=\"BaseTownhall\" cpp_class=\"CZRTownHall\"/>"},
    {"classes/BaseVillage.sc.xml",
     "<class id=\"BaseVillage\" cpp_class=\"CZRTownHall\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"1000\" sight=\"500\" radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/Village.sc.xml", "<class id=\"Village\" parent=\"BaseVillage\" cpp_class=\"CZRTownHall\"/>"},
    {"classes/Dock.sc.xml", "<class id=\"Dock\" parent=\"BaseShipyard\" cpp_class=\"CZRTownHall\"/>"},
    {"classes/Outpost.sc.xml",
     "<class id=\"Outpost\" cpp_class=\"CZROutpost\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"300\" sight=\"400\" radius=\"20\"/></class>"},
    {"classes/Tavern.sc.xml",
     "<class id=\"Tavern\" cpp_class=\"CZRTavern\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"400\" radius=\"30\"/></class>"},
    {"classes/Teleport.sc.xml",
     "<class id=\"Teleport\" cpp_class=\"CZRTeleport\" entity=\"plain\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"500\" radius=\"30\" exit_vector_x=\"40\" exit_vector_y=\"-25\"/></class>"},
    {"classes/Inn.sc.xml",
     "<class id=\"Inn\" cpp_class=\"CZRTownHall\" entity=\"hall\"><method sig=\"idle\" zs=\"s/idle.zs\"/>"
     "<properties maxhealth=\"800\" radius=\"40\" is_central_building=\"1\"/></class>"},
    {"classes/RoadInn.sc.xml", "<class id=\"RoadInn\" parent=\"Inn\" cpp_class=\"CZRTownHall\"/>"},
};

// The building tests' world with real settlements, these classes and the commands.
struct THallTown {
    THallTown() {
        Reports().clear();
        DebugLines().clear();
        m_OldSink = SetScriptErrorSinkForTests([](const char* m) { Reports().emplace_back(m); });
        m_OldDebug = SetDebugOutputSink([](const char* t) { DebugLines().emplace_back(t); });
        for (const auto& f : kHallClasses) EXPECT_TRUE(town.w.folder.WriteFile(f[0], f[1]));
        // The world loaded its classes already: load them again with these.
        DeleteSCRegistry();
        EXPECT_EQ(CreateSCRegistry()->LoadAll("classes"), nullptr);
        for (const char* name : {"tribute", "stoptribute", "getloan", "getloanR", "repayloan", "other"})
            town.w.commands.AddCmd(name);
    }
    ~THallTown() {
        SetDebugOutputSink(m_OldDebug);
        SetScriptErrorSinkForTests(m_OldSink);
    }
    // Whether a debugger output line contains the text.
    static bool Logged(const std::string& text) {
        for (const std::string& l : DebugLines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // A building of the class, joined to the settlement.
    template <class T = CZRBuilding> T* Place(const char* cls, CZRSettlement* s, TPoint p) {
        CZRBuilding* b = town.w.Spawn(cls, p, s ? s->GetPlayer() : 0);
        if (b && s) s->AddBuilding(b);
        T* t = ZrCast<T>(b);
        EXPECT_NE(t, nullptr) << cls;
        return t;
    }
    uint32_t Cmd(const char* name) { return static_cast<uint32_t>(town.w.commands.FindCommandIndex(name)); }

    settlement_test_detail::TTown town;
    ScriptErrorSink m_OldSink = nullptr;
    DebugOutputSink m_OldDebug = nullptr;
};

// Runs "void, Obj a, Obj b" to its end.
inline void RunWith(const char* text, const CHandleObject* a, const CHandleObject* b = nullptr) {
    uint32_t size = 0;
    uint8_t* block = CompileScript(text, "void, Obj a, Obj b", &size);
    ASSERT_NE(block, nullptr) << GetLastCompileMessages();
    buildingtest::g_Marks.clear();
    uint8_t v[2][6];
    for (int i = 0; i < 2; ++i) {
        const CHandleObject* o = i == 0 ? a : b;
        StoreLE16(v[i], o ? static_cast<uint16_t>(o->GetHandle()) : 0xFFFF);
        StoreLE32(v[i] + 2, 0);
    }
    ScriptArg args[2] = {ScriptArg::Value(v[0], 6), ScriptArg::Value(v[1], 6)};
    EXPECT_EQ(RunScriptCodeArgs(block, args, 2), nullptr) << text;
    FreeCodeBlock(block);
}

// The values of the Mark calls so far, in order, and forgets them.
inline std::vector<int32_t> TakeMarkValues() {
    std::vector<int32_t> out;
    for (const auto& m : buildingtest::g_Marks) out.push_back(std::get<2>(m));
    buildingtest::g_Marks.clear();
    return out;
}

}  // namespace halltest

namespace halltest {

// The object saved alone in a binary stream (class id first), and loaded back (a failed load
// leaves nothing: what it made is deleted).
inline std::string SaveObject(CZRPersistent* o) {
    return zrtest::SaveObjectBytes(o, "building");
}

template <class T> T* LoadObject(const std::string& bytes, ErrName* err = nullptr) {
    return zrtest::LoadObjectBytes<T>(bytes, "building", err);
}

inline std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string Le32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return Le16(static_cast<uint16_t>(u & 0xFFFF)) + Le16(static_cast<uint16_t>(u >> 16));
}

// With ZR_WRITE_BUILDING_SEEDS set to a folder, keeps the bytes there as a seed of the building
// load fuzz target.
inline void WriteSeed(const char* name, const std::string& bytes) {
    if (const char* dir = std::getenv("ZR_WRITE_BUILDING_SEEDS"))
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
}

inline uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace halltest
