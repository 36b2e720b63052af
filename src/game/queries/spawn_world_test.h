// spawn_world_test.h -- the query world with classes whose objects are units, heroes and map
// areas: "Trooper" (CZRUnit, four item slots), "Captain" (CZRHero), "Zone" (CZRArea) and "Exit"
// (CZRAdvArea), read from class files written to a private folder mounted as "spawn/". The
// experience table is built, and the AI's object notices are recorded. Test code only.
#pragma once

#include "game/queries/query_world_test.h"
#include "game/units/experience.h"
#include "game/units/unit.h"
#include "game/world/ports/ports_test_util.h"
#include "game/world/world.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

class SpawnWorldTest : public QueryWorldTest {
protected:
    void SetUp() override {
        QueryWorldTest::SetUp();
        char pattern[] = "/tmp/zr_spawn_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* const files[][2] = {
            {"Trooper", R"(<class id="Trooper" cpp_class="CZRUnit"><properties maxhealth="40" inventory_size="4"/></class>)"},
            {"Captain", R"(<class id="Captain" cpp_class="CZRHero"><properties maxhealth="80" inventory_size="4"/></class>)"},
            {"Zone", R"(<class id="Zone" cpp_class="CZRArea"><properties maxhealth="1"/></class>)"},
            {"Exit", R"(<class id="Exit" cpp_class="CZRAdvArea"><properties maxhealth="1"/></class>)"},
        };
        for (const auto& f : files) std::ofstream(folder + "/" + f[0] + ".sc.xml") << f[1];
        ASSERT_EQ(MountOSFolder("spawn/", folder), nullptr);
        for (const auto& f : files)
            ASSERT_EQ(GetSCRegistry()->AddClass((std::string("spawn/") + f[0] + ".sc.xml").c_str()), nullptr) << f[0];
        ASSERT_EQ(GetSCRegistry()->ResolveParents(), nullptr);
        BuildExperienceTable(100, 180, 10);
        notices().clear();
        aiNotices = std::make_unique<CTestAINotices>([](CZRMapObj* o) { notices().push_back(o); });
    }
    void TearDown() override {
        aiNotices.reset();
        GetWorld().SetAINotify(true);
        QueryWorldTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    // An object of the class made through the class registry, placed, and kept for the teardown.
    template <class T = CZRMapObj> T* Make(const char* cls, int32_t x, int32_t y, uint32_t addFlags = 0) {
        CZRMapObj* o = nullptr;
        EXPECT_EQ(GetSCRegistry()->CreateInstance(cls, &o), nullptr) << cls;
        if (!o) return nullptr;
        objects.push_back(o);
        o->dwFlags |= addFlags;
        o->SetPos(TPoint{x, y}, false, false);
        return ZrCast<T>(o);
    }
    // Keeps objects that the code under test made, for the teardown.
    void Adopt(const TQueryList& handles) {
        for (uint16_t h : handles)
            if (auto* o = ZrCast<CZRMapObj>(static_cast<CHandleObject*>(GetHandleObject(h)))) objects.push_back(o);
    }
    static CZRMapObj* ObjOf(uint16_t h) {
        void* e = GetHandleObject(h);
        return e ? ZrCast<CZRMapObj>(static_cast<CHandleObject*>(e)) : nullptr;
    }

    static std::vector<CZRMapObj*>& notices() {
        static std::vector<CZRMapObj*> s_Notices;
        return s_Notices;
    }

    std::string folder;
    std::unique_ptr<CTestAINotices> aiNotices;
};
