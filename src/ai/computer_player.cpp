// computer_player.cpp -- see computer_player.h.
#include "ai/computer_player.h"

#include "ai/ai_scripts.h"
#include "engine/core/hash_ini.h"
#include "engine/core/log.h"
#include "game/buildings/settlement.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/class_registry.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"
#include "script/script_library.h"

#include <cstdlib>
#include <utility>

// Runs one computer player on top of the script holder. Start lays out the script slots, queues
// the step thread and loads the variables before it starts the main script; from then on OnThread
// steps the order queue and leaves other valid threads to the base class. Strategies and economy
// scripts are a stored value plus a script in a slot computed from the GAIKA or settlement number,
// so the GAIKA count must not change while scripts run. The LAIKAs and the GAIKA map are inverses
// of each other: whatever moves a record must update both, and a load checks it.
ZR_IMPLEMENT_CLASS(CZRAI, CZRScriptable, "CZRAI")

namespace computer_player_detail {

// More than any map has; a saved count above it is no computer player's.
constexpr uint32_t kMaxSavedCount = 0x10000;

CZRPersistent* MakeComputerPlayer() { return new CZRAI(); }

// A counted section: "count" (loading: checked against the bytes left, `bytes` each, and
// against kMaxSavedCount), then one XML "object" per value.
template <class T, class Fn>
void PersistCounted(CZRPersistStream& s, const char* section, std::vector<T>& values, uint32_t bytes, Fn&& one) {
    CZRPersistSection sec(s, section);
    uint32_t count = static_cast<uint32_t>(values.size());
    {
        CZRPersistXMLSection props(s, "properties");
        s.PersistDword(count, "count");
    }
    if (s.IsLoading) {
        CZRPersistPort* port = s.GetPort();
        // Checked before the vector is sized, so that a damaged count can't cause a huge
        // allocation: 5 values of 4 bytes need 20 bytes left. Without a port only the fixed limit
        // applies.
        if (count > kMaxSavedCount || (port && uint64_t{count} * bytes > port->Remaining()))
            throw CZRPersistException(ERR_INVALIDFORMAT);
        // Loading starts from default values that the loop below overwrites; saving runs the same
        // loop over the existing ones.
        values.assign(count, T{});
    }
    for (T& v : values) {
        CZRPersistXMLSection object(s, "object");
        one(v);
    }
}

// Null for any other difficulty, which makes LoadVars leave the variables as they are.
const char* DifficultySection(uint16_t difficulty) {
    switch (difficulty) {
    case 1: return "Vars.Easy";
    case 2: return "Vars.Normal";
    case 3: return "Vars.Hard";
    default: return nullptr;
    }
}

}  // namespace computer_player_detail

using namespace computer_player_detail;

CZRAI::CZRAI() : m_Execution(std::make_unique<CExecutionAI>(this)) {}

CZRAI::CZRAI(CZRThreadManager* scheduler, int32_t player, uint16_t gaikaCount, std::string profile, uint16_t difficulty)
    : CZRScriptable(scheduler, false, true, true),
      m_Player(player),
      m_Execution(std::make_unique<CExecutionAI>(this)),
      m_Profile(std::move(profile)),
      m_Difficulty(difficulty) {
    // Position and GAIKA start out equal, and since every priority is 0 the records are already in
    // order.
    m_LAIKAs.resize(gaikaCount);
    m_GAIKAMap.resize(gaikaCount);
    for (uint16_t i = 0; i < gaikaCount; ++i) {
        m_LAIKAs[i].GAIKA = i;
        m_GAIKAMap[i] = i;
    }
    m_Vars.assign(static_cast<size_t>(GetAIVarCount()), 0);
}

CZRAI::~CZRAI() {
    // The queue first: it gives its squads back while the player still exists.
    m_Execution.reset();
    if (GetScheduler()) KillAllThreads();
}

uint32_t ComputerPlayerPhase(int32_t player) {
    // The three low bits of the index read backwards: indexes 0 and 1 (the scripts' players 1
    // and 2) half a cycle apart, 0 to 3 a quarter, 0 to 7 an eighth; 8 to 15 sit between those.
    const uint32_t p = static_cast<uint32_t>(player) & 15u;
    // Player 1 gives 4 and so 8 * 1500 / 16 = 750 ms; player 2 gives 2 and 375 ms; player 9 also
    // gives 4, but its high bit adds a sixteenth: 9 * 1500 / 16 = 843 ms.
    const uint32_t reversed = ((p & 1u) << 2) | (p & 2u) | ((p >> 2) & 1u);
    return (reversed * 2 + (p >> 3)) * CZRAI::kPhaseCycle / 16;
}

void CZRAI::Start(int32_t settlementCount) {
    // With 10 GAIKAs and 4 settlements this is 32 + 10 + 4 = 46 slots, the layout StrategySlot and
    // EconomySlot count on.
    SetMaxScripts(kGeneralSlots + GaikaCount() + static_cast<uint32_t>(std::max(settlementCount, 0)));
    const uint32_t now = GetScheduler() ? GetScheduler()->GetTime() : 0;
    // At time 2000 with phase 750 the wait is (750 + 1500 - 500) % 1500 = 250, so the start falls
    // on 2250. Adding the cycle first keeps the unsigned subtraction from wrapping when the time
    // is already past the phase.
    const uint32_t delay = (ComputerPlayerPhase(m_Player) + kPhaseCycle - now % kPhaseCycle) % kPhaseCycle;
    // The step at the same times as the main script and queued before it: an order a round adds
    // waits a whole step, as the scripts' timing expects.
    Schedule(kStepThread, delay);
    LoadVars();
    RunScript("Main.zs", -1, nullptr, 0, delay);
    m_SettlementES.assign(static_cast<size_t>(std::max(settlementCount, 0)), 0);
}

int32_t CZRAI::RunScript(const std::string& name, int32_t slot, const ScriptArg* args, uint32_t count, uint32_t delay) {
    const std::string resolved = ResolveAIScriptName(m_Player, name);
    if (!GetScriptLibrary().Find(resolved.c_str())) return -1;
    uint32_t s = 0;
    if (slot < 0) {
        if (!FindFreeScriptSlot(&s, kFirstFreeSlot, kGeneralSlots - 1)) return -1;
    } else {
        s = static_cast<uint32_t>(slot);
        if (s >= GetMaxScripts()) return -1;
    }
    // A nonzero answer from the base class means the script did not start.
    if (CZRScriptable::RunScript(s, resolved.c_str(), delay, 100, args, count)) return -1;
    // Only now is there a thread to name; GetAIScriptPlayer reads the player back from this name.
    NameScriptThread(s);
    return static_cast<int32_t>(s);
}

void CZRAI::NameScriptThread(uint32_t slot) {
    if (ScriptThread* t = GetScriptThread(slot); t && t->interpreter) {
        t->interpreter->SetName(std::to_string(m_Player).c_str());
        // The computer players run on every computer alike: a local native called here is reported.
        t->interpreter->SetSynchronised(true);
    }
}

// A GAIKA or position out of range falls back to record 0, so there must be at least one record;
// the callers here check the range first.
TZRLAIKA& CZRAI::LAIKAOf(uint16_t g) {
    const size_t position = g < m_GAIKAMap.size() ? m_GAIKAMap[g] : 0;
    return m_LAIKAs[position < m_LAIKAs.size() ? position : 0];
}

void CZRAI::SetGAIKAStrat(uint16_t g, uint16_t strat) {
    // GAIKA 0 and GAIKAs beyond the records have no strategy slot.
    if (g == 0 || g >= GaikaCount()) return;
    TZRLAIKA& l = LAIKAOf(g);
    // The old script has to leave the slot before the new one is started in that same slot.
    if (l.strat) StopScript(StrategySlot(g), false, false);
    // Stored before the script starts and kept even if the start fails; GetGAIKAStrat clears it
    // when it finds no thread in the slot.
    l.strat = strat;
    if (!strat) return;
    const int32_t arg = g;
    const ScriptArg args[1] = {ScriptArg::Value(&arg, 4)};
    RunScript(GetAIStateName(strat) + ".zs", static_cast<int32_t>(StrategySlot(g)), args, 1);
}

uint16_t CZRAI::GetGAIKAStrat(uint16_t g) {
    if (g == 0 || g >= GaikaCount()) return 0;
    TZRLAIKA& l = LAIKAOf(g);
    // Nothing reports the end of a strategy script; the stored value is brought up to date here,
    // when it is asked for.
    if (!GetScriptThread(StrategySlot(g))) l.strat = 0;
    return l.strat;
}

void CZRAI::SetEconomyScript(int32_t settlement, uint16_t value) {
    if (settlement < 0 || static_cast<size_t>(settlement) >= m_SettlementES.size()) return;
    uint16_t& es = m_SettlementES[static_cast<size_t>(settlement)];
    if (es) StopScript(EconomySlot(settlement), false, false);
    es = value;
    if (!value) return;
    CZRMap* map = GetWorld().GetMap();
    CZRSettlementBase* s = map ? map->GetSettlement(settlement) : nullptr;
    // The script's six-byte argument: the settlement's handle in the first two bytes, 0xFFFF when
    // there is none, then four zero bytes.
    uint8_t ref[6];
    StoreLE16(ref, s ? static_cast<uint16_t>(s->GetHandle()) : 0xFFFF);
    StoreLE32(ref + 2, 0);
    const ScriptArg args[1] = {ScriptArg::Value(ref, 6)};
    RunScript(GetAIStateName(value) + ".zs", static_cast<int32_t>(EconomySlot(settlement)), args, 1);
}

uint16_t CZRAI::GetEconomyScript(int32_t settlement) {
    if (settlement < 0 || static_cast<size_t>(settlement) >= m_SettlementES.size()) return 0;
    uint16_t& es = m_SettlementES[static_cast<size_t>(settlement)];
    if (!GetScriptThread(EconomySlot(settlement))) es = 0;
    return es;
}

void CZRAI::SetLAIKAPriority(size_t i, int32_t p) {
    // The index is a position in the ordered list, not a GAIKA; a caller that has a GAIKA must go
    // through the GAIKA map first.
    if (i == 0 || i >= m_LAIKAs.size() || m_LAIKAs[i].priority == p) return;
    const int32_t old = m_LAIKAs[i].priority;
    m_LAIKAs[i].priority = p;
    m_LAIKAs[i].flags |= 0x0001;
    auto swap = [this](size_t a, size_t b) {
        std::swap(m_LAIKAs[a], m_LAIKAs[b]);
        // Runs after the exchange, so each record's GAIKA is entered at its new position.
        m_GAIKAMap[m_LAIKAs[a].GAIKA] = static_cast<uint16_t>(a);
        m_GAIKAMap[m_LAIKAs[b].GAIKA] = static_cast<uint16_t>(b);
    };
    if (p > old) {
        // With priorities 9, 5, 5, 2 from position 1, raising the 2 to 7 passes both fives and
        // stops behind the 9, at position 2. The bound keeps position 0 out of the exchange.
        while (i > 1 && m_LAIKAs[i - 1].priority < p) {
            swap(i - 1, i);
            --i;
        }
    } else {
        while (i + 1 < m_LAIKAs.size() && m_LAIKAs[i + 1].priority > p) {
            swap(i, i + 1);
            ++i;
        }
    }
}

void CZRAI::LoadVars() {
    // The world's player entry must already hold this object, so enter it there before calling
    // Start; otherwise the variables stay as they were.
    if (m_Vars.empty() || m_Player >= 16 || GetComputerPlayer(m_Player) != this) return;
    const char* section = DifficultySection(m_Difficulty);
    if (!section) return;
    CHashIni defaults(32, 128), profile(32, 128);
    const bool haveDefaults = defaults.Load((std::string(kAIFolder) + "ai.ini").c_str()) == nullptr;
    const bool haveProfile = !m_Profile.empty() && profile.Load((kAIFolder + m_Profile + "/ai.ini").c_str()) == nullptr;
    for (size_t i = 0; i < m_Vars.size(); ++i) {
        const std::string name = GetAIVarName(static_cast<int32_t>(i));
        int32_t v = 0;
        // The profile's value wins, the common file is asked only when the profile has none, and 0
        // is set again when both fail, whatever a failed look-up left in v.
        if (!(haveProfile && !profile.GetInt(section, name.c_str(), &v)) &&
            !(haveDefaults && !defaults.GetInt(section, name.c_str(), &v)))
            v = 0;
        m_Vars[i] = v;
    }
}

void CZRAI::OnThread(ThreadEntry* entry) {
    if (entry->id == kStepThread) {
        m_Execution->Step();
        // The step queues its own successor; without this the order queue would stop after one
        // step.
        Schedule(kStepThread, kStepInterval);
        return;
    }
    if (entry->id == kInvalidThread) {
        AILogLine("Invalid thread ID: %d", static_cast<int32_t>(entry->id));
        return;
    }
    CZRScriptable::OnThread(entry);
}

void CZRAI::Persist(CZRPersistStream& s) {
    CZRScriptable::Persist(s);
    // A load fills a new queue, so no order from before it remains.
    if (s.IsLoading) m_Execution = std::make_unique<CExecutionAI>(this);
    m_Execution->Persist(s);
    s.PersistInt(m_Player, "player");
    s.PersistString(m_Profile, "profile");
    s.PersistWord(m_Difficulty, "difficulty");
    if (s.IsLoading && (m_Player < 0 || m_Player > 15)) throw CZRPersistException(ERR_INVALIDFORMAT);
    PersistCounted(s, "Vars", m_Vars, 4, [&](int32_t& v) { s.PersistInt(v, "Var"); });
    PersistCounted(s, "SettlementES", m_SettlementES, 2, [&](uint16_t& v) { s.PersistWord(v, "SES"); });
    PersistCounted(s, "GAIKAMap", m_GAIKAMap, 2, [&](uint16_t& v) { s.PersistWord(v, "GM"); });
    PersistCounted(s, "LAIKAs", m_LAIKAs, 16, [&](TZRLAIKA& l) {
        s.PersistWord(l.GAIKA, "GAIKA");
        s.PersistWord(l.flags, "flags");
        s.PersistWord(l.strat, "strat");
        s.PersistDword(l.enemies, "enemies");
        s.PersistDword(l.LastSeen, "LastSeen");
        s.PersistInt(l.priority, "priority");
    });
    if (!s.IsLoading) return;
    // GAIKAMap and the LAIKAs must name each other.
    if (m_GAIKAMap.size() != m_LAIKAs.size()) throw CZRPersistException(ERR_INVALIDFORMAT);
    // If GAIKA 3 is mapped to position 1, the record at position 1 must name GAIKA 3. With equal
    // sizes this makes the map a full one-to-one match, which SetLAIKAPriority relies on when it
    // indexes the map by a record's GAIKA.
    for (size_t g = 0; g < m_GAIKAMap.size(); ++g)
        if (m_GAIKAMap[g] >= m_LAIKAs.size() || m_LAIKAs[m_GAIKAMap[g]].GAIKA != g)
            throw CZRPersistException(ERR_INVALIDFORMAT);
    // Fewer slots would let StrategySlot or EconomySlot name one beyond the end.
    if (GetMaxScripts() < kGeneralSlots + GaikaCount() + m_SettlementES.size()) throw CZRPersistException(ERR_INVALIDFORMAT);
}

CZRAI* GetComputerPlayer(int32_t player) {
    if (player < 0 || player >= 16) return nullptr;
    return ZrCast<CZRAI>(PersistentAsObject(GetWorld().State().players[player].ai));
}

int32_t GetAIScriptPlayer() {
    CInterpreter* interp = GetCurrentInterpreter();
    const char* name = interp ? interp->GetName() : nullptr;
    if (!name || !*name) return -1;
    char* end = nullptr;
    const long v = std::strtol(name, &end, 10);
    // The whole name must be a number in range: "7" gives 7, while "7a" and "16" give -1.
    return *end || v < 0 || v > 15 ? -1 : static_cast<int32_t>(v);
}

// Does nothing without a registry or when id 62 already has a factory, so it can be called
// repeatedly.
void RegisterComputerPlayerClass() {
    if (CZRClassRegistry* r = GetClassRegistry(); r && !r->FindFactory(62)) r->Register(62, CZRAI::s_ClassName, MakeComputerPlayer);
}
