// gate_test_util.h -- what the gate and catapult tests add to the buildings' small game: more
// class files loaded after the world's own, and an entity loader that knows the extra entities.
// Test code only.
#pragma once

#include "game/buildings/building_world_test.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/objects/script_class_services.h"
#include "game/world/world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gatetest {

// Entities by name: the extra ones first, then the world's own.
inline std::map<std::string, Entity*>& ExtraEntities() {
    static std::map<std::string, Entity*> s_Entities;
    return s_Entities;
}

inline ErrName LoadExtraEntity(const char* name, Entity** out) {
    using buildingtest::World;
    auto it = ExtraEntities().find(name);
    if (it != ExtraEntities().end()) *out = it->second;
    else if (!std::strcmp(name, "hall")) *out = &World::s_Hall;
    else if (!std::strcmp(name, "plain")) *out = &World::s_Plain;
    else if (!std::strcmp(name, "fire")) *out = &World::s_Fire;
    else if (!std::strcmp(name, "smoke")) *out = &World::s_Smoke;
    else return ERR_NOTFOUND;
    return nullptr;
}

// Writes the files (path, text) into the world's folder, reads the class files among them into
// the running registry and completes them; installs the entity loader.
inline void AddFiles(buildingtest::World& w, const std::vector<std::pair<std::string, std::string>>& files) {
    CZRSCRegistry* reg = GetSCRegistry();
    ASSERT_NE(reg, nullptr);
    for (const auto& f : files) ASSERT_TRUE(w.folder.WriteFile(f.first.c_str(), f.second.c_str())) << f.first;
    for (const auto& f : files)
        if (f.first.size() > 7 && f.first.compare(f.first.size() - 7, 7, ".sc.xml") == 0) {
            ASSERT_EQ(reg->AddClass(f.first.c_str()), nullptr) << f.first;
        }
    ASSERT_EQ(reg->ResolveParents(), nullptr);
    for (auto& entry : reg->GetClassMap()) {
        ASSERT_EQ(entry.second->InheritProperties(), nullptr);
        ASSERT_EQ(entry.second->InheritMethods(), nullptr);
    }
    TScriptClassViewHooks hooks;
    hooks.loadEntity = LoadExtraEntity;
    GetWorld().Hooks().classView = hooks;
}

inline void AddPoint(Entity& e, int32_t x, int32_t y, int32_t type) {
    e.points[e.pointCount++] = TEntityPoint{x, y, type};
    e.pointTypeMask |= 1u << type;
}

// A gate's entity: four still states and the passage's two ends (point type 5) at a and b.
inline void SetGateEntity(Entity& e, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    e = Entity{};
    e.stateCount = 4;
    for (int i = 0; i < 4; ++i) e.states[i].exists = true;
    AddPoint(e, ax, ay, 5);
    AddPoint(e, bx, by, 5);
}

inline void SetAnim(Entity& e, int i, uint32_t duration, int32_t frames = 4) {
    TEntityAnim& a = e.MakeAnim(i);
    a.duration = duration;
    a.frames = frames;
    a.startState = 0;
    a.endState = 0;
    a.actionTime = duration / 2;
}

inline uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Writes a saved form into the folder named by ZR_WRITE_BUILDING_SEEDS (the building loader's
// fuzz corpus); nothing without it.
inline void MaybeWriteSeed(const char* name, const std::string& bytes) {
    if (const char* dir = std::getenv("ZR_WRITE_BUILDING_SEEDS"))
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
}

}  // namespace gatetest
