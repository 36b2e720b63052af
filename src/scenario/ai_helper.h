// ai_helper.h -- the runner of AI helper scripts, one per played map.
//
// A helper is the script file "data/ai helpers/<name>.zs" whose first line is a comment holding
// its signature: no result and up to seven str parameters. Scenario scripts start one under an id
// of their own choosing (RunAIHelper), ask whether that id still runs (IsAIHelperRunning) and stop
// it (StopAIHelper). The runner has 128 script slots on the game-state scheduler; each helper's
// code is compiled once into the script library under its path and shared by every run. The id of
// a helper leaves the runner when its script ends, fails or is stopped.
//
// Helper names are letters, digits, "_", " " and "-" only, so a name never leaves the helper
// folder; a saved game's list of compiled helpers is checked the same way (a path outside the
// folder, or one that no longer compiles, fails the load with "INVALIDFORMAT").
//
// The session owns the runner with the map and makes it current (SetAIHelper) for the script
// functions. Class id 67.
//
// Script functions, registered in this frozen order (every parameter a str):
//   RunAIHelper (id, helper)  ...  RunAIHelper (id, helper, p1 ... p7)   eight overloads
//   StopAIHelper (id)
//   bool IsAIHelperRunning (id)
#pragma once

#include "script/scriptable.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CScriptEngine;

constexpr uint32_t kAIHelperSlots = 128;
constexpr uint32_t kAIHelperMaxParams = 7;
extern const char kAIHelperFolder[];  // "data/ai helpers/"

class CZRAIHelper : public CZRScriptable {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills it.
    CZRAIHelper();
    // 128 script slots on the scheduler, with a synchronised handle; every helper thread runs a
    // slice each `interval` ms.
    CZRAIHelper(CZRThreadManager* scheduler, int32_t interval);

    void Persist(CZRPersistStream& stream) override;
    int OnScriptEnd(uint32_t slot, bool failed) override;

    // Starts the helper with the first `count` parameters under the id: 1 when it started, else 0
    // (no free slot, a name that is refused, a file that is missing or does not compile, or a
    // signature other than no result and exactly `count` str parameters).
    int32_t Run(const std::string& id, const std::string& helper, uint32_t count, const std::string* params);
    // Ends the helper running under the id; an unknown id changes nothing.
    void Stop(const std::string& id);
    bool IsRunning(const std::string& id) const { return m_IdMap.count(id) != 0; }

    int32_t GetInterval() const { return m_ExecInterval; }
    const std::map<std::string, int32_t>& GetIdMap() const { return m_IdMap; }
    const std::vector<std::string>& GetCompiledHelpers() const { return m_CompiledHelpers; }

private:
    std::map<std::string, int32_t> m_IdMap;
    int32_t m_ExecInterval = 0;
    std::vector<std::string> m_CompiledHelpers;
};

// Whether a helper name is made only of letters, digits, "_", " " and "-" (and is not empty).
bool IsValidAIHelperName(const std::string& name);
// The helper's file path, "data/ai helpers/<name>.zs".
std::string AIHelperPath(const std::string& name);

// The runner the script functions act on (null: none; the functions then do nothing).
CZRAIHelper* GetAIHelper();
void SetAIHelper(CZRAIHelper* runner);

uint32_t RegisterAIHelperFunctions(CScriptEngine& engine);
// The natives' names in registration order (the golden test compares them).
std::vector<const char*> AIHelperNativeNames();
