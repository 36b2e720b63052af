// execution_ai.h -- CExecutionAI, a computer player's queue of orders: send a squad to a GAIKA,
// train units in a settlement, upgrade a settlement, supply a settlement or a squad. The player's
// periodic step (every 500 ms) starts the most urgent pending order in its script slot 2, unless
// that slot still runs an order's script. Each kind runs its own order script:
//
//   kind 1  "data/ai/AIOSendSquad.zs"    "void, SquadList l, GAIKA g"
//   kind 2  "data/ai/AIOTrain.zs"        "void, int nSetIdx, str UnitType, int nCount"
//   kind 3  "data/ai/AIOUpgradeSet.zs"   "void, int nSetIdx"
//   kind 4  "data/ai/AIOSupplySet.zs"    "void, int nSetSrc, int nSetDst"
//   kind 5  "data/ai/AIOSupplySquad.zs"  "void, int nSetSrc, int nSquad"
//
// Urgency: priorities fall into buckets of 5 (priority / 5); a higher bucket goes first, within a
// bucket the order whose squad leader stands nearer to View, then the lower slot. The order in
// slot 0 ages: each step lowers its priority by 1 down to 1. A started send-squad order keeps its
// slot with priority 0 (it stays its squad's order) until the squad gets another order or the
// order is cancelled; a started order of another kind frees its slot at once. Every order added and started folds (kind, arguments, priority) into the "ai"
// state hash word.
//
// Saved form: "FirstFree" (16 bits), "View" (two 32-bit values), section "Todo" with "count"
// and per slot the 12-byte record written value by value (little-endian: kind, first argument,
// second argument as 32 bits, count, a zero byte, priority); then section "TodoNames" with the
// unit class name of every train order, in slot order (the record's second argument stays 0:
// a name is no pointer on disk). A load with a count or kind out of range, a free list that does
// not stay inside the list, or names that do not match the train orders throws "INVALIDFORMAT".
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CZRAI;
class CZRPersistStream;

enum : uint16_t {
    kOrderFree = 0,
    kOrderSendSquad = 1,
    kOrderTrain = 2,
    kOrderUpgrade = 3,
    kOrderSupplySettlement = 4,
    kOrderSupplySquad = 5,
};

struct TZRAIOrder {
    uint16_t kind = kOrderFree;
    int16_t first = 0;       // squad index, settlement number, source settlement; next free slot
    uint16_t second = 0;     // destination GAIKA, destination settlement, squad index
    std::string unitClass;   // train orders
    uint8_t count = 0;       // train orders
    int16_t priority = 0;    // above 0: pending

    bool operator==(const TZRAIOrder& o) const = default;
};

// What the queue needs of the computer player's squads (a player index and a squad index within
// its army). Until an army exists no squad does: the default answers so.
class IZRSquadAccess {
public:
    virtual ~IZRSquadAccess() = default;
    virtual bool Exists(int32_t player, int32_t squad) { (void)player, (void)squad; return false; }
    // The squad leader's position; (-1, -1) without a squad or leader.
    virtual TPoint LeaderPos(int32_t player, int32_t squad) { (void)player, (void)squad; return TPoint{-1, -1}; }
    // The squad's order field: the slot of its send-squad order, -1 for none.
    virtual int32_t GetOrder(int32_t player, int32_t squad) { (void)player, (void)squad; return -1; }
    virtual void SetOrder(int32_t player, int32_t squad, int32_t slot) { (void)player, (void)squad, (void)slot; }
    // The squad now heads for `to` instead of `from` (its GAIKA bookkeeping).
    virtual void OrderDestChanged(int32_t player, int32_t squad, uint16_t from, uint16_t to) {
        (void)player, (void)squad, (void)from, (void)to;
    }
    // Its own destination GAIKA (without an order).
    virtual uint16_t GetDest(int32_t player, int32_t squad) { (void)player, (void)squad; return 0; }
    // The squad's source GAIKA becomes its current one (it starts moving).
    virtual void SourceToCurrent(int32_t player, int32_t squad) { (void)player, (void)squad; }
};
// Null: the default (no squads).
void SetSquadAccess(IZRSquadAccess* access);
IZRSquadAccess& GetSquadAccess();

class CExecutionAI {
public:
    static constexpr uint32_t kOrderSlot = 2;
    static constexpr int32_t kJoinDistance = 240;
    static constexpr uint32_t kMaxOrders = 0x7FFF;

    explicit CExecutionAI(CZRAI* owner);
    // Frees every used slot as FreeOrder does.
    ~CExecutionAI();
    CExecutionAI(const CExecutionAI&) = delete;
    CExecutionAI& operator=(const CExecutionAI&) = delete;

    // kind 1: first = squad index, second = destination GAIKA; kind 2: first = settlement,
    // unitClass, count (low 8 bits); kind 3: first; kinds 4 and 5: first and second. Answers the
    // slot, -1 for a kind outside 1..5 or a full list.
    int32_t AddOrder(int16_t priority, uint16_t kind, int32_t first, int32_t second, const std::string& unitClass = {},
                     int32_t count = 0);
    void FreeOrder(int32_t index);
    bool CancelSquadOrder(int32_t squad);
    void Step();
    // Whether a is to be started before b (both pending).
    bool IsBetter(const TZRAIOrder& a, const TZRAIOrder& b) const;
    void Persist(CZRPersistStream& stream);

    const std::vector<TZRAIOrder>& Orders() const { return m_Orders; }
    int16_t GetFirstFree() const { return m_FirstFree; }
    TPoint GetView() const { return m_View; }
    void SetView(TPoint view) { m_View = view; }

    // What Execute does when it starts an order; for tests without a computer player.
    using TStarter = void (*)(void* context, const TZRAIOrder& order, const std::vector<uint16_t>& squads);
    void SetStarter(TStarter starter, void* context) { m_Starter = starter, m_StarterContext = context; }
    // Without a computer player: whether its slot 2 counts as busy.
    void SetSlotBusy(bool busy) { m_SlotBusy = busy; }

private:
    int32_t Player() const;
    TPoint LeaderOf(const TZRAIOrder& order) const;
    void Execute(size_t index);
    bool SlotBusy() const;

    CZRAI* m_Owner;
    std::vector<TZRAIOrder> m_Orders;
    int16_t m_FirstFree = -1;
    TPoint m_View{-1, -1};
    TStarter m_Starter = nullptr;
    void* m_StarterContext = nullptr;
    bool m_SlotBusy = false;
};

// The five order scripts; answers how many failed to compile.
int32_t CompileAIOScripts();
