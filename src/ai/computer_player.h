// computer_player.h -- CZRAI, one computer player: a script holder whose slots run the AI scripts
// of "data/ai/" (ai_scripts.h), with the player's view of every GAIKA (its LAIKAs), its AI
// variables and its order queue (execution_ai.h).
//
// Script slots: 0-31 general (a script started without a slot takes the lowest free one of
// 3-31; slot 2 runs the order scripts), 32 + g the strategy script of GAIKA g, 32 + GAIKA count +
// n the economy script of settlement n. Thread 1 steps the order queue every 500 ms of game time.
//
// Each player keeps its own phase (ComputerPlayerPhase): its first step and the start of its
// "Main.zs" wait for the next time that lies at its phase of a 1500 ms cycle, so that what its
// scripts and its steps repeat comes on ticks of its own. 1500 ms is the least span in which the
// 150 ms ticks and the 500 ms steps come round together: eight players an eighth of it apart
// step at eight phases of the step and wake their 2 s economy loops on eight different ticks.
// The step is queued just before the main script at the same time, so an order a round of the
// main script adds waits a whole step, as it did when both started with the game. The scheduler
// saves the threads' times, so a loaded game keeps every player's phase.
// Every script thread's interpreter is named after the player index ("%d"), which makes the
// environment keys of AI scripts per player and tells the natives which player runs.
//
// LAIKAs are kept by descending priority from position 1 on (position 0 never moves); among
// equal priorities the order of arrival is kept. GAIKAMap gives a GAIKA's position.
//
// Saved form (class id 62): the scriptable's part, the order queue, "player", "profile",
// "difficulty", then sections "Vars", "SettlementES", "GAIKAMap" and "LAIKAs" (each a "count"
// and its values). A load with a player outside 0..15, counts the bytes left cannot hold or
// that do not agree (GAIKAMap and LAIKAs of one size, positions and GAIKAs inside it) throws
// "INVALIDFORMAT".
#pragma once

#include "ai/execution_ai.h"
#include "script/scriptable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TZRLAIKA {
    uint16_t GAIKA = 0;
    uint16_t flags = 0;   // 0x0001: the priority was changed
    uint16_t strat = 0;   // the running strategy's value, 0 none
    uint32_t enemies = 0;
    uint32_t LastSeen = 0;
    int32_t priority = 0;

    bool operator==(const TZRLAIKA& o) const = default;
};

class CZRAI : public CZRScriptable {
    ZR_DECLARE_CLASS()
public:
    static constexpr uint32_t kStepThread = 1;
    static constexpr uint32_t kInvalidThread = 0x12345678;
    static constexpr uint32_t kStepInterval = 500;
    static constexpr uint32_t kPhaseCycle = 1500;
    static constexpr uint32_t kGeneralSlots = 32;
    static constexpr uint32_t kFirstFreeSlot = 3;

    // What the class registry makes before Persist fills the object.
    CZRAI();
    // For player index 0..15 on the game's synchronised scheduler, one LAIKA per GAIKA; the
    // profile and difficulty come from the player's entry of the game settings.
    CZRAI(CZRThreadManager* scheduler, int32_t player, uint16_t gaikaCount, std::string profile, uint16_t difficulty);
    ~CZRAI() override;

    // Sizes the slots for the map's settlements, schedules thread 1 and "Main.zs" for the player's
    // next phase time, loads the variables and clears the settlements' economy values.
    void Start(int32_t settlementCount);

    // Starts an AI script (resolved through the profile) in `slot`, or in the lowest free of
    // 3..31 for -1, `delay` ms from now; the slot, or -1 when the script is not compiled, no slot
    // is free or the slot is outside the player's slots.
    int32_t RunScript(const std::string& name, int32_t slot, const ScriptArg* args = nullptr, uint32_t count = 0,
                      uint32_t delay = 0);
    void NameScriptThread(uint32_t slot);

    void SetGAIKAStrat(uint16_t g, uint16_t strat);
    uint16_t GetGAIKAStrat(uint16_t g);
    void SetEconomyScript(int32_t settlement, uint16_t value);
    uint16_t GetEconomyScript(int32_t settlement);
    void SetLAIKAPriority(size_t position, int32_t priority);
    void LoadVars();

    void Persist(CZRPersistStream& stream) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return GetMaxScripts() + 1; }

    int32_t GetPlayer() const { return m_Player; }
    const std::string& GetProfile() const { return m_Profile; }
    uint16_t GetDifficulty() const { return m_Difficulty; }
    CExecutionAI& GetExecutionAI() { return *m_Execution; }
    std::vector<int32_t>& Vars() { return m_Vars; }
    const std::vector<TZRLAIKA>& LAIKAs() const { return m_LAIKAs; }
    std::vector<TZRLAIKA>& LAIKAs() { return m_LAIKAs; }
    const std::vector<uint16_t>& GAIKAMap() const { return m_GAIKAMap; }
    const std::vector<uint16_t>& SettlementES() const { return m_SettlementES; }
    uint16_t GaikaCount() const { return static_cast<uint16_t>(m_LAIKAs.size()); }
    uint32_t StrategySlot(uint16_t g) const { return kGeneralSlots + g; }
    uint32_t EconomySlot(int32_t n) const { return kGeneralSlots + GaikaCount() + static_cast<uint32_t>(n); }

private:
    TZRLAIKA& LAIKAOf(uint16_t g);

    int32_t m_Player = 0;
    std::unique_ptr<CExecutionAI> m_Execution;
    std::vector<TZRLAIKA> m_LAIKAs;
    std::vector<uint16_t> m_GAIKAMap;
    std::string m_Profile;
    uint16_t m_Difficulty = 0;
    std::vector<uint16_t> m_SettlementES;
    std::vector<int32_t> m_Vars;
};

// The phase of player index 0..15 in CZRAI::kPhaseCycle, in ms: indexes 0 to 7 at eighths of
// the cycle (the three low bits read backwards, index 0 at 0), 8 to 15 at the sixteenths between
// them.
uint32_t ComputerPlayerPhase(int32_t player);
// The computer player of a player index 0..15, or null (human, none, or out of range).
CZRAI* GetComputerPlayer(int32_t player);
// The player index of the running AI script: its interpreter's name read as a decimal number;
// -1 when no AI script runs.
int32_t GetAIScriptPlayer();
// Enters CZRAI's factory in the class registry (once the registry exists).
void RegisterComputerPlayerClass();
