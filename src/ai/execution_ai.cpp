// execution_ai.cpp -- see execution_ai.h.
#include "ai/execution_ai.h"

#include "ai/ai_scripts.h"
#include "ai/ai_types.h"
#include "ai/ai_world.h"
#include "ai/computer_player.h"
#include "engine/core/le.h"
#include "game/world/state_hashes.h"
#include "object/persist_stream.h"
#include "script/script_library.h"

#include <cstring>

namespace execution_ai_detail {

// Keeps a computer player's orders in a vector of slots and turns the most urgent pending one into
// a script run. Free slots form a linked list through their `first` field, headed by m_FirstFree,
// so slots are reused but not moved: squads remember their order by slot number. AddOrder fills a
// slot and tells the squad, Step chooses and calls Execute, and FreeOrder undoes the squad's link
// before the slot returns to the list. Priority carries the state: above 0 is pending, 0 is
// started. Persist works on a copy and replaces the live queue only after all checks pass.
struct TAIOScript {
    const char* file;
    const char* signature;
};

// Indexed by order kind - 1.
constexpr TAIOScript kAIOScripts[5] = {
    {"data/ai/AIOSendSquad.zs", "void, SquadList l, GAIKA g"},
    {"data/ai/AIOTrain.zs", "void, int nSetIdx, str UnitType, int nCount"},
    {"data/ai/AIOUpgradeSet.zs", "void, int nSetIdx"},
    {"data/ai/AIOSupplySet.zs", "void, int nSetSrc, int nSetDst"},
    {"data/ai/AIOSupplySquad.zs", "void, int nSetSrc, int nSquad"},
};

// Widening before the subtraction keeps large squares intact: a difference of 50000 squares to
// 2500000000, already too much for a signed 32-bit value. Callers only compare distances, so no
// root is taken.
int64_t Dist2(TPoint a, TPoint b) {
    const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

void FoldOrder(const TZRAIOrder& o) {
    FoldStateHash(&CZRGameHashes::ai, o.kind);
    // The cast to uint16_t stops a negative `first` from spreading sign bits over `second`: first
    // -1 and second 3 fold as 0x0003FFFF.
    FoldStateHash(&CZRGameHashes::ai, static_cast<uint16_t>(o.first) | uint32_t{o.second} << 16);
    FoldStateHash(&CZRGameHashes::ai, uint32_t{o.count} | static_cast<uint32_t>(static_cast<uint16_t>(o.priority)) << 16);
    // Going through uint8_t gives the same value whether the platform's char is signed or not. An
    // empty class name folds nothing.
    for (char c : o.unitClass) FoldStateHash(&CZRGameHashes::ai, static_cast<uint8_t>(c));
}

}  // namespace execution_ai_detail

using namespace execution_ai_detail;

void SetSquadAccess(IZRSquadAccess* access) { AIWorld().squadAccess = access; }
IZRSquadAccess& GetSquadAccess() {
    // One shared do-nothing object stands in while no access is set, so callers need no null test.
    // They fetch the reference anew because SetSquadAccess can switch it.
    static IZRSquadAccess s_None;
    IZRSquadAccess* access = AIWorld().squadAccess;
    return access ? *access : s_None;
}

int32_t CompileAIOScripts() {
    int32_t failed = 0;
    // A failure does not stop the loop, so the remaining scripts still get compiled and the answer
    // ranges from 0 to 5.
    for (const TAIOScript& s : kAIOScripts) failed += CompileAIScript(s.file, s.signature) ? 0 : 1;
    return failed;
}

CExecutionAI::CExecutionAI(CZRAI* owner) : m_Owner(owner) {}

CExecutionAI::~CExecutionAI() {
    // Going through FreeOrder also resets the order field of squads that still point here, so the
    // squad access must outlive the queue. FreeOrder never resizes the vector, which keeps this
    // index loop valid.
    for (size_t i = 0; i < m_Orders.size(); ++i)
        if (m_Orders[i].kind != kOrderFree) FreeOrder(static_cast<int32_t>(i));
}

int32_t CExecutionAI::Player() const { return m_Owner ? m_Owner->GetPlayer() : 0; }

TPoint CExecutionAI::LeaderOf(const TZRAIOrder& order) const {
    // Orders without a squad share the position (-1, -1), so two of them in the same bucket tie on
    // distance and the lower slot wins.
    if (order.kind != kOrderSendSquad) return TPoint{-1, -1};
    return GetSquadAccess().LeaderPos(Player(), order.first);
}

int32_t CExecutionAI::AddOrder(int16_t priority, uint16_t kind, int32_t first, int32_t second,
                               const std::string& unitClass, int32_t count) {
    if (kind < kOrderSendSquad || kind > kOrderSupplySquad) return -1;
    IZRSquadAccess& squads = GetSquadAccess();
    TZRAIOrder o;
    o.kind = kind;
    o.priority = priority;
    o.first = static_cast<int16_t>(first);
    if (kind == kOrderSendSquad) {
        o.second = static_cast<uint16_t>(second);
        // The old order is freed before a slot is picked, so its slot heads the free list and is
        // taken again below. This also lets a squad get a new order when the list is full.
        if (squads.Exists(Player(), first)) {
            const int32_t old = squads.GetOrder(Player(), first);
            if (old >= 0 && static_cast<size_t>(old) < m_Orders.size()) FreeOrder(old);
        }
    } else if (kind == kOrderTrain) {
        o.unitClass = unitClass;
        o.count = static_cast<uint8_t>(count & 0xFF);
    } else if (kind != kOrderUpgrade) {
        o.second = static_cast<uint16_t>(second);
    }
    int32_t index;
    if (m_FirstFree >= 0 && static_cast<size_t>(m_FirstFree) < m_Orders.size()) {
        index = m_FirstFree;
        // A free slot's `first` is the next free slot, so it must be read before the new order
        // overwrites it.
        m_FirstFree = m_Orders[static_cast<size_t>(index)].first;
        m_Orders[static_cast<size_t>(index)] = o;
    } else {
        // The cap keeps every slot number, at most 32766, within the 16 bits of m_FirstFree and of
        // the free links.
        if (m_Orders.size() >= kMaxOrders) return -1;
        index = static_cast<int32_t>(m_Orders.size());
        m_Orders.push_back(o);
    }
    // The squad is linked only once the slot is certain. It first hears of the change from its own
    // destination to the order's, then stores the slot; FreeOrder reverses both.
    if (kind == kOrderSendSquad && squads.Exists(Player(), first)) {
        squads.OrderDestChanged(Player(), first, squads.GetDest(Player(), first), o.second);
        squads.SetOrder(Player(), first, index);
    }
    FoldOrder(o);
    return index;
}

void CExecutionAI::FreeOrder(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_Orders.size()) return;
    TZRAIOrder& o = m_Orders[static_cast<size_t>(index)];
    // Freeing a free slot again would link it into the list twice and could make it point at
    // itself, so the list would never end.
    if (o.kind == kOrderFree) return;
    // The order's fields are still needed here as the destination the squad leaves, so this has to
    // come before the reset.
    if (o.kind == kOrderSendSquad) {
        IZRSquadAccess& squads = GetSquadAccess();
        if (squads.Exists(Player(), o.first)) {
            squads.OrderDestChanged(Player(), o.first, o.second, squads.GetDest(Player(), o.first));
            squads.SetOrder(Player(), o.first, -1);
        }
    }
    // The reset clears kind, priority and class name together; then the slot becomes the new head
    // of the free list.
    o = TZRAIOrder{};
    o.first = m_FirstFree;
    m_FirstFree = static_cast<int16_t>(index);
}

bool CExecutionAI::CancelSquadOrder(int32_t squad) {
    IZRSquadAccess& squads = GetSquadAccess();
    if (!squads.Exists(Player(), squad)) return false;
    const int32_t order = squads.GetOrder(Player(), squad);
    // A squad without an order answers -1, which this range test turns into false.
    if (order < 0 || static_cast<size_t>(order) >= m_Orders.size()) return false;
    FreeOrder(order);
    return true;
}

bool CExecutionAI::IsBetter(const TZRAIOrder& a, const TZRAIOrder& b) const {
    if (a.priority < 1) return false;
    // Integer division forms the buckets: 9 / 5 and 5 / 5 are both 1, so those two go on to the
    // distance test, while 4 / 5 is 0 and loses to either.
    const int32_t ba = a.priority / 5, bb = b.priority / 5;
    if (ba != bb) return ba > bb;
    // The strict comparison makes equal distances answer false, so Step keeps the earlier slot.
    return Dist2(LeaderOf(a), m_View) < Dist2(LeaderOf(b), m_View);
}

bool CExecutionAI::SlotBusy() const { return m_Owner ? m_Owner->GetScriptThread(kOrderSlot) != nullptr : m_SlotBusy; }

void CExecutionAI::Step() {
    int32_t best = -1;
    for (size_t i = 0; i < m_Orders.size(); ++i) {
        const TZRAIOrder& o = m_Orders[i];
        if (o.kind == kOrderFree || o.priority <= 0) continue;
        if (best < 0 || IsBetter(o, m_Orders[static_cast<size_t>(best)])) best = static_cast<int32_t>(i);
    }
    if (best >= 0) Execute(static_cast<size_t>(best));
    // Ageing happens even when Execute found the script slot busy. From priority 7 it takes six
    // steps to reach 1, and a started order at 0 is left alone.
    if (!m_Orders.empty() && m_Orders[0].priority > 1) --m_Orders[0].priority;
}

void CExecutionAI::Execute(size_t index) {
    // Leaving before any change keeps the order pending for a later step.
    if (SlotBusy()) return;
    TZRAIOrder& o = m_Orders[index];
    // Clearing the priority first makes the fold differ from the one made when the order was
    // added, and keeps Step from choosing it again.
    o.priority = 0;
    FoldOrder(o);
    std::vector<uint16_t> squads;
    IZRSquadAccess& access = GetSquadAccess();
    const int32_t player = Player();
    // The player takes the low four bits and the squad index the bits above: player 2, squad 3
    // gives 2 + 48 = 50.
    auto squadId = [player](int32_t squad) { return static_cast<uint16_t>(player + 16 * squad); };
    if (o.kind == kOrderSendSquad) {
        squads.push_back(squadId(o.first));
        access.SourceToCurrent(player, o.first);
        const TPoint leader = LeaderOf(o);
        // Pending orders to the same GAIKA join this run. Distance is measured from the chosen
        // squad's leader only, so a squad near a joined one but 240 or more from that leader stays
        // out.
        for (size_t j = 0; j < m_Orders.size(); ++j) {
            TZRAIOrder& other = m_Orders[j];
            if (j == index || other.kind != kOrderSendSquad || other.priority <= 0 || other.second != o.second) continue;
            // The integer square root of the distance is below 240 exactly when its square is.
            if (Dist2(LeaderOf(other), leader) >= int64_t{kJoinDistance} * kJoinDistance) continue;
            squads.push_back(squadId(other.first));
            access.SourceToCurrent(player, other.first);
            // The joined order counts as started but keeps its slot, since its squad still refers
            // to it.
            other.priority = 0;
        }
    }
    if (m_Starter) {
        m_Starter(m_StarterContext, o, squads);
    } else if (m_Owner) {
        // Kinds start at 1 and the table at 0. Step passes no free order, so the index stays
        // within 0..4.
        const char* script = kAIOScripts[o.kind - 1].file;
        // The scripts take 4-byte integers, while the order fields are 8 or 16 bits wide, hence
        // these wider locals.
        const int32_t a = o.first, b = o.second, n = o.count, gaika = o.second;
        ErrName err = nullptr;
        if (o.kind == kOrderSendSquad) {
            const int32_t list = AllocSquadList();
            for (uint16_t id : squads) SquadListAdd(list, id);
            const ScriptArg args[2] = {ScriptArg::Value(&list, 4), ScriptArg::Value(&gaika, 4)};
            err = m_Owner->CZRScriptable::RunScript(kOrderSlot, script, 0, 100, args, 2);
            // The list is given back here only when the script did not start; a running script
            // still needs it.
            if (err) FreeSquadList(list);
        } else if (o.kind == kOrderTrain) {
            const ScriptArg args[3] = {ScriptArg::Value(&a, 4), ScriptArg::Text(o.unitClass.c_str()), ScriptArg::Value(&n, 4)};
            err = m_Owner->CZRScriptable::RunScript(kOrderSlot, script, 0, 100, args, 3);
        } else if (o.kind == kOrderUpgrade) {
            const ScriptArg args[1] = {ScriptArg::Value(&a, 4)};
            err = m_Owner->CZRScriptable::RunScript(kOrderSlot, script, 0, 100, args, 1);
        } else {
            const ScriptArg args[2] = {ScriptArg::Value(&a, 4), ScriptArg::Value(&b, 4)};
            err = m_Owner->CZRScriptable::RunScript(kOrderSlot, script, 0, 100, args, 2);
        }
        if (!err) m_Owner->NameScriptThread(kOrderSlot);
    }
    // A started order of another kind than send-squad has nothing left to do: its slot goes back
    // to the free list, or every such order would hold a slot for the rest of the game.
    if (o.kind != kOrderSendSquad) FreeOrder(static_cast<int32_t>(index));
}

void CExecutionAI::Persist(CZRPersistStream& s) {
    uint16_t firstFreeWord = static_cast<uint16_t>(m_FirstFree);
    s.PersistWord(firstFreeWord, "FirstFree");
    const int16_t firstFree = static_cast<int16_t>(firstFreeWord);
    int32_t vx = m_View.x, vy = m_View.y;
    s.PersistPoint(vx, vy, "View");
    // Loading fills this copy, so an exception at any later check leaves the live queue as it was.
    std::vector<TZRAIOrder> orders = m_Orders;
    {
        CZRPersistSection todo(s, "Todo");
        uint32_t count = static_cast<uint32_t>(orders.size());
        {
            CZRPersistXMLSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        if (s.IsLoading) {
            CZRPersistPort* port = s.GetPort();
            // Checked before memory is reserved: a count of 255 needs 3060 bytes still in the
            // port. The 64-bit product cannot wrap.
            if (count > kMaxOrders || (port && uint64_t{count} * 12 > port->Remaining())) throw CZRPersistException(ERR_INVALIDFORMAT);
            orders.assign(count, TZRAIOrder{});
        }
        for (TZRAIOrder& o : orders) {
            CZRPersistXMLSection object(s, "object");
            uint8_t raw[12] = {};
            if (!s.IsLoading) {
                StoreLE16(raw, o.kind);
                StoreLE16(raw + 2, static_cast<uint16_t>(o.first));
                if (o.kind != kOrderTrain) StoreLE16(raw + 4, o.second);
                raw[8] = o.kind == kOrderTrain ? o.count : 0;
                StoreLE16(raw + 10, static_cast<uint16_t>(o.priority));
            }
            s.PersistMemory(raw, sizeof raw, "order");
            if (s.IsLoading) {
                o.kind = LoadLE16(raw);
                o.first = static_cast<int16_t>(LoadLE16(raw + 2));
                o.second = o.kind == kOrderTrain ? 0 : LoadLE16(raw + 4);
                o.count = raw[8];
                o.priority = static_cast<int16_t>(LoadLE16(raw + 10));
                if (o.kind > kOrderSupplySquad) throw CZRPersistException(ERR_INVALIDFORMAT);
            }
        }
    }
    {
        CZRPersistSection names(s, "TodoNames");
        uint32_t count = 0;
        for (const TZRAIOrder& o : orders) count += o.kind == kOrderTrain ? 1 : 0;
        // PersistDword overwrites `count` on loading, so the number derived from the records is
        // kept apart for the comparison.
        const uint32_t expected = count;
        {
            CZRPersistXMLSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        if (s.IsLoading && count != expected) throw CZRPersistException(ERR_INVALIDFORMAT);
        for (TZRAIOrder& o : orders) {
            if (o.kind != kOrderTrain) continue;
            CZRPersistXMLSection object(s, "object");
            s.PersistString(o.unitClass, "class");
        }
    }
    if (!s.IsLoading) return;
    // The free list must stay inside the list and end: every free slot is visited at most once.
    size_t steps = 0;
    // A sound list takes at most one step per slot, so with two slots a third step proves a cycle.
    // The range and kind tests come before the next link is read.
    for (int32_t i = firstFree; i != -1; i = orders[static_cast<size_t>(i)].first) {
        if (i < 0 || static_cast<size_t>(i) >= orders.size() || orders[static_cast<size_t>(i)].kind != kOrderFree ||
            ++steps > orders.size())
            throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    // All checks have passed, so the three members are replaced together.
    m_FirstFree = firstFree;
    m_View = TPoint{vx, vy};
    m_Orders = std::move(orders);
}
