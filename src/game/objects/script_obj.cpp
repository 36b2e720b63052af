/*
 * Runs a scriptable map object from creation to deletion: its commands, behaviour scripts, death,
 * owner, carried items and saved state. The front of CmdQueue runs in script slot 0. When that
 * script ends, HandleScriptEnd runs the command's completion, deletes it and calls
 * StartNextCommand, so AddCommand and KillCommand change the running command by ending slot 0 and
 * letting this path move on. Action connects Die and RequestPlayAnim to OnAnimFinished, which
 * picks the next step whenever an animation ends. Erase may delete the object at once, so code
 * that can reach it must not read members afterwards.
 */
#include "game/objects/script_obj.h"

#include "engine/core/le.h"
#include "engine/files/file.h"
#include "engine/files/xml_reader.h"
#include "game/entity/entity.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/cmd_registry.h"
#include "game/objects/sc_registry.h"
#include "game/objects/script_class.h"
#include "game/queries/group_query.h"
#include "game/queries/object_queries.h"
#include "game/queries/objs_in_sight_query.h"
#include "game/world/player.h"
#include "game/world/ports/interface.h"
#include "game/world/world.h"
#include "object/handle_table.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

ZR_IMPLEMENT_CLASS(CZRScriptObj, CZRMapObj, "CZRScriptObj")

namespace {

// Turns the "unset" marker of a class property into 0, so the marker never enters the arithmetic
// on statistics.
int32_t ClassInt(int32_t v) { return v == kUnsetInt ? 0 : v; }

// Sets "cmdparam" and "rollover" from a description for the length of a check or completion.
class CCmdTextScope {
public:
    explicit CCmdTextScope(const CCmdDesc* desc) {
        if (!desc) return;
        CmdParamText() = desc->paramText;
        CmdRolloverText() = desc->rolloverText;
    }
    // Clears the texts instead of restoring earlier ones, so scopes must not be nested: the end of
    // an inner one would leave the outer one with empty texts.
    ~CCmdTextScope() {
        CmdParamText().clear();
        CmdRolloverText().clear();
    }
    // A copy would clear the shared texts when it ended, while the first scope was still in use.
    CCmdTextScope(const CCmdTextScope&) = delete;
    CCmdTextScope& operator=(const CCmdTextScope&) = delete;
};

// Counts read from a saved game are checked against what the stream can still hold.
void CheckCount(CZRPersistStream& s, uint32_t count, uint32_t bytesEach) {
    CZRPersistPort* port = s.GetPort();
    // The product is formed in 64 bits so that it cannot wrap. With 4 bytes each, a count of 50000
    // needs 200000 bytes left in the stream. The cap of 0x10000 holds even when the stream has no
    // port.
    if (count > 0x10000u || (port && static_cast<uint64_t>(count) * bytesEach > port->Remaining()))
        throw CZRPersistException(ERR_INVALIDFORMAT);
}

// Actions that the end of a command may cut short. Dying (1) and erase (8) are left out, so a
// command that ends during death does not reset the action that leads to the erase.
bool IsFinishingAction(int32_t a) { return a == 2 || a == 4 || a == 5 || a == 6 || a == 7; }

// The object leaves the game and its handle becomes free: the queries that follow an object by
// its handle let it go, so that a later object given the same handle is not taken for this one.
void ForgetLeavingObject(const CZRScriptObj* obj) {
    // Must run while the handle is still set, since the group and selection removals below look
    // the object up by it.
    CZRObjsInSightQuery::ForgetObject(obj);
    CZRAttachedUnitsQuery::ForgetHero(obj);
    RemoveObjectFromGroups(static_cast<uint16_t>(obj->GetHandle()));
    // The players' numbered selection groups drop it too (their synchronised selections are
    // refreshed when they are used), and the interface lets go of a selected object.
    for (int32_t i = 0; i < kPlayerCount; ++i)
        if (CZRPlayer* p = GetWorld().State().GetPlayer(i))
            for (CZRSelection& group : p->groups) group.Remove(static_cast<uint16_t>(obj->GetHandle()));
    if (obj->dwFlags & kMapObjSelected) GetWorld().Ports().ui->OnObjectRemoved(const_cast<CZRScriptObj*>(obj));
}

}  // namespace

CZRScriptObj* GetDeferredErase() { return GetWorld().Values().deferredErase; }

CZRScriptObj::CZRScriptObj() = default;

CZRScriptObj::CZRScriptObj(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler)
    : CZRMapObj(scriptClass, mostDerived, scheduler) {
    AllocThreadSlots();
    InitFromClass();
    ProgressStartTime = GetScheduler() ? GetScheduler()->GetTime() : 0;
}

CZRScriptObj::~CZRScriptObj() {
    // A pending erase must not keep the address of a deleted object, because AfterScriptStep
    // compares that address with later objects.
    if (GetWorld().Values().deferredErase == this) GetWorld().Values().deferredErase = nullptr;
    // 0xFFFF means that RemoveFromMap has already let go of the handle, so nothing is left to
    // forget.
    if (m_Handle != 0xFFFF) ForgetLeavingObject(this);
    // Scripts first: a thread ending later must not find a half-destroyed queue.
    KillAllThreads();
    for (CZRCmd* c : CmdQueue) delete c;
    CmdQueue.clear();
    // An item leaves its owner's inventory when it goes: these go without an owner.
    for (CZRItem* item : Items) {
        if (!item) continue;  // a half-read inventory of a load that failed
        item->SetOwner(nullptr);
        delete item;
    }
    Items.clear();
}

// Copies the class statistics and starts the object at full health. Without a class the fields
// keep their defaults of 0.
void CZRScriptObj::InitFromClass() {
    const CZRScriptClass* c = ScriptClass;
    if (!c) return;
    maxhealth = ClassInt(c->m_maxhealth);
    health = maxhealth;
    sight = ClassInt(c->m_sight);
    range = ClassInt(c->m_range);
    minrange = ClassInt(c->m_min_range);
    minattack = ClassInt(c->m_minattack);
    maxattack = ClassInt(c->m_maxattack);
    defensemelee = ClassInt(c->m_defense_slash);
    defenserange = ClassInt(c->m_defense_pierce);
}

// Builds the argument that tells a script which object it runs for: the handle in the first two
// bytes, low byte first, then four zero bytes. Handle 0x0123 gives 23 01 00 00 00 00. The caller
// provides the storage and keeps it alive through the RunScript call.
ScriptArg CZRScriptObj::ObjArg(uint8_t (&storage)[6]) {
    std::memset(storage, 0, sizeof storage);
    StoreLE16(storage, static_cast<uint16_t>(m_Handle));
    return ScriptArg::Value(storage, sizeof storage);
}

// Commands and behaviour scripts.

void CZRScriptObj::StartScripts() {
    CZRMapObj::StartScripts();
    const TGameState& g = GetWorld().State();
    // During loading and in the editor only the base step above runs: no idle command and no
    // behaviour script is started from here.
    if (g.loading || g.editor) return;
    RestartScripts();
}

void CZRScriptObj::RestartScripts() {
    // No script has ended here. The call is used for its effect on the queue: a front command is
    // completed and deleted, then the next one starts, or "idle" if the queue is empty.
    HandleScriptEnd(0, false, false);
    const int32_t n = ScriptClass ? ScriptClass->GetBehaviourCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        std::string name;
        if (!ScriptClass->GetBehaviourScript(i, &name) || name.empty()) continue;
        uint8_t obj[6];
        ScriptArg arg = ObjArg(obj);
        // Behaviour i runs in slot i + 1, because slot 0 belongs to the command. A nonzero result
        // means that the start failed.
        if (RunScript(static_cast<uint32_t>(i) + 1, name.c_str(), 0, 100, &arg, 1))
            ObjectLog("Error starting Behavior Script");
    }
    // Counterpart of DropHandle in RemoveFromMap: carried items get handles again when their owner
    // comes back into play.
    for (CZRItem* item : Items) item->NewHandle();
}

// An end counts as natural unless KillCommand is ending the command at this moment.
int CZRScriptObj::OnScriptEnd(uint32_t slot, bool failed) { return HandleScriptEnd(slot, failed, !CmdKilling); }

// Handles the end of a script in any slot. A behaviour is started again in its own slot; for slot
// 0 the front command is completed, removed and followed by the next one.
int CZRScriptObj::HandleScriptEnd(uint32_t slot, bool failed, bool naturalEnd) {
    // The scheduler delivers an entry posted for the current time in the same walk: a script
    // that ends at once and is restarted at once would never let the clock move on.
    struct TMinDelay {
        uint32_t& slot;
        uint32_t old;
        TMinDelay(uint32_t& s, uint32_t v) : slot(s), old(s) { s = v; }
        // Restores the previous delay on each way out, so a nested call does not change the value
        // its caller relies on.
        ~TMinDelay() { slot = old; }
    } minDelay(MinStartDelay, naturalEnd ? 1u : 0u);
    if (slot >= 1) {
        std::string name;
        // Slots count behaviours from 1 and the class from 0: the end of slot 2 restarts behaviour
        // 1.
        if (ScriptClass && ScriptClass->GetBehaviourScript(static_cast<int>(slot) - 1, &name)) {
            if (failed) ObjectLog("Restarting behavior script: %s", name.c_str());
            uint8_t obj[6];
            ScriptArg arg = ObjArg(obj);
            if (RunScript(slot, name.c_str(), MinStartDelay, 100, &arg, 1))
                ObjectLog("Can't Run behavior script: %s", name.c_str());
        }
        if (slot <= 3) return 0;
    }
    // The pointer is kept from before the completion script, because that script may put another
    // command at the front.
    CZRCmd* front = CmdQueue.empty() ? nullptr : CmdQueue.front();
    if (slot == 0 && front) {
        if (ScriptClass) {
            CCmdTextScope texts(front->GetDesc());
            // CmdKilling tells the completion whether the command was cancelled or ran to its end.
            ScriptClass->RunOnFinish(front->GetMethod().c_str(), static_cast<uint16_t>(m_Handle), CmdKilling);
        }
        if (IsFinishingAction(Action)) {
            FinishAnim();
            Action = kActionNone;
        }
    }
    // The completion script may have changed the queue: remove exactly the command that ended.
    if (front) {
        // The search compares addresses and does not read front, so a command that the completion
        // has already taken out of the queue is not deleted a second time.
        auto it = std::find(CmdQueue.begin(), CmdQueue.end(), front);
        if (it != CmdQueue.end()) {
            CmdQueue.erase(it);
            delete front;
        }
    }
    // A dead object starts nothing more; its remaining path goes through OnAnimFinished to Erase.
    if (!IsDead()) StartNextCommand();
    return 0;
}

// Starts whatever is at the front of the queue. It does not stop a running script, so callers end
// slot 0 first.
void CZRScriptObj::StartNextCommand() {
    const bool unit = (dwFlags & kMapObjUnit) != 0;
    if (unit && Method == "stand_position") {
        // Method is cleared before the recalculation, so that RecalcStats no longer sees the
        // object as standing its ground. Line order matters again at the end, where Method is
        // already set when the statistics are worked out.
        Method.clear();
        RecalcStats();
    }
    if (CmdQueue.empty()) {
        CZRCmd* idle = CZRCmd::Create(this, "idle", 0);
        if (!idle) return;  // a class without an idle method cannot fill its queue
        CmdQueue.push_back(idle);
    }
    CZRCmd* cmd = CmdQueue.front();
    // Set before Start, and kept as a copy: AddCommand reads it to see whether the object is idle,
    // and it does not depend on the command staying alive.
    Method = cmd->GetMethod();
    cmd->Start();
    if (unit && Method == "stand_position") RecalcStats();
}

// Decides whether a command may be queued. The cost step comes first and a refused check calls
// RefundCommand, so a derived class that charges in CanAffordCommand can give the cost back.
// Commands without a description pass.
int CZRScriptObj::CanExecCommand(CZRCmd* cmd) {
    CCmdDesc* desc = cmd ? cmd->GetDesc() : nullptr;
    if (!desc) return 1;
    if (desc->HasCosts() && !CanAffordCommand(cmd)) return 0;
    bool ok = true;
    {
        CCmdTextScope texts(desc);
        if (desc->check) ok = desc->check(*desc, this, 1);
    }
    if (ok) return 1;
    RefundCommand(cmd);
    return 0;
}

int CZRScriptObj::CancelCommand(CZRCmd* cmd) {
    CCmdDesc* desc = cmd ? cmd->GetDesc() : nullptr;
    if (!desc) return 1;
    RefundCommand(cmd);
    CCmdTextScope texts(desc);
    // The same check function serves both uses: the last argument is 1 when a command is about to
    // be accepted and 0 when it is cancelled.
    return desc->check ? (desc->check(*desc, this, 0) ? 1 : 0) : 1;
}

// On 1 the queue owns the command; on 0 it was not queued and still belongs to the caller.
int CZRScriptObj::AddCommand(CZRCmd* cmd, bool replace) {
    if (!cmd || !CanExecCommand(cmd)) return 0;
    if (replace) {
        ClearCommands(false);
        // The new command is queued before the front one is killed, because the kill starts the
        // next command at once. With A, B, C queued and D replacing them, the queue goes to A,
        // then A and D, then D. In the other order the queue would be empty and "idle" would start
        // first.
        CmdQueue.push_back(cmd);
        KillCommand(0);
    } else {
        CmdQueue.push_back(cmd);
        // Idle gives way at once; behind another command the new one waits its turn.
        if (Method == "idle") KillCommand(0);
    }
    return 1;
}

// Queues without ending or starting a script. With next set the command goes right behind the
// running one: A, B plus D becomes A, D, B.
int CZRScriptObj::PushCommand(CZRCmd* cmd, bool next) {
    if (!cmd || !CanExecCommand(cmd)) return 0;
    if (next && !CmdQueue.empty()) CmdQueue.insert(CmdQueue.begin() + 1, cmd);
    else CmdQueue.push_back(cmd);
    return 1;
}

void CZRScriptObj::PutCommandInFront(CZRCmd* cmd) {
    if (!cmd) return;
    // Stops slot 0 without reporting its end. HandleScriptEnd would otherwise delete the
    // interrupted command, which has to stay queued behind the new one.
    StopScript(0, false, false);
    const int32_t n = ScriptClass ? ScriptClass->GetBehaviourCount() : 0;
    for (int32_t i = 0; i < n; ++i) {
        std::string name;
        if (!ScriptClass->GetBehaviourScript(i, &name) || name.empty()) continue;
        uint8_t obj[6];
        ScriptArg arg = ObjArg(obj);
        if (RunScript(static_cast<uint32_t>(i) + 1, name.c_str(), 0, 100, &arg, 1))
            ObjectLog("Error starting Behavior Script");
    }
    // Neither costs nor the check are looked at here, unlike in AddCommand, so the caller decides
    // whether the order is allowed.
    CmdQueue.push_front(cmd);
    StartNextCommand();
}

void CZRScriptObj::ClearCommands(bool all) {
    // Walks from the back so that removals do not shift the indices still to come. With all set
    // the front goes last, and its end starts a fresh "idle" on a living object.
    for (int32_t i = GetCmdCount() - 1; i >= (all ? 0 : 1); --i) KillCommand(i);
}

// Returns the queue length for an index past the end and 0 for a negative one. Without a script
// thread in slot 0 no command is removed, not even a waiting one.
int32_t CZRScriptObj::KillCommand(int32_t index) {
    if (index < 0) return 0;
    if (index >= GetCmdCount()) return GetCmdCount();
    if (!FindThread(kScriptThreadIdBase)) return 0;
    CZRCmd* cmd = CmdQueue[static_cast<size_t>(index)];
    // Cancelling comes first, since the refund and the check need the command before it is
    // deleted.
    if (cmd->GetDesc() && cmd->GetDesc()->HasCosts()) CancelCommand(cmd);
    if (index == 0) {
        // Raised only around StopScript. The end of the script arrives in OnScriptEnd during that
        // call, and the flag makes the completion see a cancelled command and the next one start
        // without the delay of 1.
        CmdKilling = true;
        const int r = StopScript(0, true, false);
        CmdKilling = false;
        return r;
    }
    // A waiting command has no script yet, so it is removed directly and its completion does not
    // run.
    CmdQueue.erase(CmdQueue.begin() + index);
    delete cmd;
    return 0;
}

int32_t CZRScriptObj::FindCommandById(uint32_t id) const {
    for (size_t i = 0; i < CmdQueue.size(); ++i)
        if (CmdQueue[i]->GetId() == id) return static_cast<int32_t>(i);
    return -1;
}

// Life and death.

int CZRScriptObj::AfterScriptStep(uint32_t, uint32_t) {
    CZRScriptObj*& deferred = GetWorld().Values().deferredErase;
    if (deferred != this) return 0;
    // Cleared before Erase, which may free the object.
    deferred = nullptr;
    Erase();
    return 1;
}

void CZRScriptObj::Erase() {
    // Deleting the object under its own running script would pull the thread away from the code
    // that executes it, so only a note is left for AfterScriptStep.
    if (GetRunningScriptable() == this) {
        GetWorld().Values().deferredErase = this;
        return;
    }
    // Threads end while the whole object still exists, so virtual calls made on the way reach the
    // derived class. Inside the destructor they would stop at this class.
    KillAllThreads();
    delete this;
}

// Returns 1 if the object is dead afterwards, or was before, and 0 if it lives or is invulnerable.
int CZRScriptObj::Damage(int32_t amount) {
    if (dwFlags & kMapObjInvulnerable) return 0;
    if (IsDead()) return 1;
    // The loss is limited to the health left: 30 health and 50 damage give 0. This matters because
    // IsDead tests for exactly 0, and a negative value would count as alive.
    SetHealth(health - std::min(health, amount));
    if (!IsDead()) return 0;
    // Die may erase the object at once (a unit inside a holder): nothing reads it afterwards.
    Die();
    return 1;
}

int CZRScriptObj::Heal(int32_t amount) {
    if (amount < 0) return Damage(-amount);
    // Added in 64 bits so that a huge amount cannot overflow before the limit applies: 90 plus 20
    // with a maximum of 100 gives 100.
    const int64_t h = static_cast<int64_t>(health) + amount;
    SetHealth(static_cast<int32_t>(std::min<int64_t>(h, maxhealth)));
    return 0;
}

void CZRScriptObj::Die() {
    // Comes first, so that everything called below already finds IsDead true.
    SetHealth(0);
    // The local selection lets go of it now rather than when the body is erased, so that the
    // bars stop showing a dead object. The synchronised selections drop it at their next refresh.
    if (dwFlags & kMapObjSelected) GetWorld().Ports().ui->OnObjectRemoved(this);
    if (ScriptClass) ScriptClass->OnDie(static_cast<uint16_t>(m_Handle));
    FinishAnim();
    SetAnim(0, false);
    // Has the animation end reported shortly, which brings OnAnimFinished to the dying state set
    // below.
    ScheduleAnimEnd(1);
    // The command is only suspended here; OnAnimFinished kills it once the death animation has
    // started.
    if (FindThread(kScriptThreadIdBase)) SuspendScript(0);
    Action = kActionDying;
    Method.clear();
}

void CZRScriptObj::OnAnimFinished() {
    const Entity* entity = GetEntity();
    // Death overrides whatever action was pending, such as a script waiting for an animation.
    // Without animation 8 the object goes straight to the erase.
    if (IsDead() && Action != kActionErase) Action = (entity && entity->HasAnim(8)) ? kActionDying : kActionErase;
    switch (Action) {
    case kActionDying: {
        // The variant comes from the synchronised generator, so this draw is part of the shared
        // game state and must not be skipped or repeated for local reasons.
        const int32_t anim = PickAnimVariant(entity, 8, GetWorld().State().syncRandom);
        StartAnim(anim, kOffMapPoint, kOffMapPoint, 0, 0);
        // Killed while Action is still kActionDying, so HandleScriptEnd leaves the animation
        // alone, and the dead object gets no new command.
        if (FindThread(kScriptThreadIdBase)) KillCommand(0);
        Action = kActionErase;
        break;
    }
    case kActionPlayAnimWait:
        // This state is entered twice for one request. Request 3 first starts animation 2 and is
        // set to -1; when that animation ends, the second visit resumes the waiting script.
        if (PlayAnimRequest >= 0) {
            StartAnim(PlayAnimRequest - 1, kOffMapPoint, PlayAnimPoint, 0, 0);
            PlayAnimRequest = -1;
        } else {
            ResumeScript(0);
            Action = kActionNone;
        }
        break;
    case kActionErase:
        Erase();
        break;
    default:
        break;
    }
}

void CZRScriptObj::RequestPlayAnim(int32_t anim, TPoint pt) {
    PlayAnimRequest = anim;
    // The object's own position gives no direction to face, so it is replaced by the "no point"
    // value.
    PlayAnimPoint = pt == GetPos() ? kOffMapPoint : pt;
    Action = kActionPlayAnimWait;
    // An idle object has no animation end coming, so one is scheduled; otherwise the end of the
    // current animation picks up the request.
    if (IsAnimIdle()) ScheduleAnimEnd(1);
}

void CZRScriptObj::SetVisible(bool show) {
    if (show) ClearObjFlags(kMapObjHidden);
    else SetMapFlags(kMapObjHidden);
    UpdateVisual();
    RefreshVisible();
}

void CZRScriptObj::SetAction(int32_t state) {
    Action = state;
    // With no animation running the new state is acted on at once. For kActionErase this can
    // delete the object before the call returns.
    if (IsAnimIdle()) OnAnimFinished();
}

// Owner and capture.

void CZRScriptObj::SetPlayer(int32_t index) {
    if (index < 0 || index >= kPlayerCount) return;
    const bool isTemplate = (dwFlags & kMapObjTemplate) != 0;
    // Orders of the former owner are dropped while PlayerIndex still names that player, so refunds
    // and completions run under the old owner. A first owner has nothing to clear.
    if (!isTemplate && PlayerIndex >= 0) ClearCommands(true);
    PlayerIndex = index;
    TPlayerRecord& rec = GetWorld().State().players[index];
    rec.inUse = true;
    // The owner is also kept as one bit in the flags: player 3 sets bit value 8. The old bit must
    // go first, or the object would count for both players.
    ClearObjFlags(kMapObjPlayerMask);
    SetMapFlags(1u << index);
    UpdateVisual();
    RefreshVisible();
    // The local selection checks again whether it may hold and command the object.
    if (dwFlags & kMapObjSelected) GetWorld().Ports().ui->OnSelectedOwnerChanged();
    if (IsOnMap() && !isTemplate) MarkCircle(x, y, sight, 1u << index);
    if (rec.kind == kCapturablePlayerKind) {
        const std::string n = ScriptClass ? ScriptClass->GetName() : std::string();
        // Starts the capture scan for objects of a capturable player, apart from these three
        // classes.
        if (n != "WatchEye" && n != "WatchEyeSmall" && n != "FakeTower") Schedule(kThreadCapture, 998);
    }
}

// Looks for a unit of another player within sight and hands the object to that player. An early
// return does not schedule another scan, so scanning ends once the owner is no longer capturable.
void CZRScriptObj::CaptureScan() {
    if (GetWorld().State().editor || PlayerIndex < 0) return;
    const TGameState& g = GetWorld().State();
    if (g.players[PlayerIndex].kind != kCapturablePlayerKind) return;
    CZRMap* map = GetCurrentMap();
    CZRScriptObj* capturer = nullptr;
    if (map && IsOnMap()) {
        const uint32_t seen = g.players[PlayerIndex].sightMask;
        map->GetObjGrid().EnumInCircle(x, y, sight, kMapObjUnit, [&](CZRGridObj* gobj) {
            auto* o = ZrCast<CZRScriptObj>(FromGrid(gobj));
            if (!o || o == this) return false;
            // A hidden unit counts only if its owner's bit is in the sight mask of this object's
            // player.
            if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & kMapObjPlayerMask & seen)) return false;
            if (o->IsDead() || (o->dwFlags & kMapObjTemplate)) return false;
            if (o->PlayerIndex < 0 || o->PlayerIndex == PlayerIndex || o->PlayerIndex == 14) return false;
            if (o->ScriptClass && o->ScriptClass->IsHeirOf("Animal")) return false;
            capturer = o;
            return true;
        });
    }
    // If the new owner is capturable too, SetPlayer schedules the next scan itself.
    if (capturer) SetPlayer(capturer->PlayerIndex);
    else Schedule(kThreadCapture, 998);
}

void CZRScriptObj::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadCapture) CaptureScan();
    else CZRMapObj::OnThread(entry);
}

// Moves.

void CZRScriptObj::SetPos(TPoint p, bool invalidate, bool updateVisual) {
    const TPoint n = NormaliseMapPoint(p);
    // Exploration is marked only for a real move on the map. The comparison uses the normalised
    // point, so another spelling of the present position marks nothing.
    if (PlayerIndex >= 0 && !(n == GetPos()) && !(n == kOffMapPoint) &&
        !(dwFlags & (kMapObjExploresNothing | kMapObjTemplate)))
        MarkCircle(n.x, n.y, sight, 1u << PlayerIndex);
    CZRMapObj::SetPos(n, invalidate, updateVisual);
}

void CZRScriptObj::RemoveFromMap() {
    KillAllThreads();
    CZRMapObj::RemoveFromMap();
    if (m_Handle != 0xFFFF) {
        // The references are dropped before the handle is freed, or a new object could receive the
        // handle while groups still hold it. The object itself lives on without a handle.
        ForgetLeavingObject(this);
        FreeHandle(m_Handle);
    }
    m_Handle = 0xFFFF;
    for (CZRItem* item : Items) item->DropHandle();
}

void CZRScriptObj::CopyTo(CZRMapObj* other) {
    auto* o = ZrCast<CZRScriptObj>(other);
    // Done before the statistics are copied. The command queue, the carried items and AttackRating
    // are not copied here.
    if (o && PlayerIndex >= 0) o->SetPlayer(PlayerIndex);
    CZRMapObj::CopyTo(other);
    if (!o) return;
    o->health = health;
    o->maxhealth = maxhealth;
    o->sight = sight;
    o->range = range;
    o->minrange = minrange;
    o->minattack = minattack;
    o->maxattack = maxattack;
    o->defensemelee = defensemelee;
    o->defenserange = defenserange;
}

bool CZRScriptObj::IsVisibleTo(int32_t player) {
    if (ScriptClass && ScriptClass->GetName() == "DefItemHolder") return true;
    // Comes before the hidden test, so a player who shares the owner's sight sees hidden objects.
    // An owner bit of 4 and a sight mask of 6 have 4 in common, so the object is visible.
    if (player >= 0 && player < kPlayerCount && (dwFlags & GetWorld().State().players[player].sightMask & 0xFFFFu)) return true;
    if (dwFlags & kMapObjHidden) return false;
    return CZRMapObj::IsVisibleTo(player);
}

std::string CZRScriptObj::GetDisplayName() { return ScriptClass ? ScriptClass->GetName() : std::string(); }

int32_t CZRScriptObj::SetDebug(bool on) {
    const int32_t gen = GetWorld().State().debugGeneration;
    // Switching on stores the current generation and switching off the one before: with generation
    // 5 the stamp becomes 5 or 4.
    DebugStamp = on ? gen : gen - 1;
    return DebugStamp;
}

bool CZRScriptObj::IsCmdEnabled(uint32_t id) {
    if (!CmdEnabled) return false;
    return std::find(DisabledCmds.begin(), DisabledCmds.end(), id) == DisabledCmds.end();
}

void CZRScriptObj::DisableCmd(uint32_t id) {
    // Recording only enabled commands keeps an id from entering the list twice.
    if (IsCmdEnabled(id)) DisabledCmds.push_back(id);
}

void CZRScriptObj::EnableCmd(uint32_t id) { DisabledCmds.erase(std::remove(DisabledCmds.begin(), DisabledCmds.end(), id), DisabledCmds.end()); }

int32_t CZRScriptObj::GetMaxItems() { return ScriptClass ? ClassInt(ScriptClass->m_inventory_size) : 0; }

// On true the object owns the item. On false, for a null item or a full inventory, ownership stays
// with the caller.
bool CZRScriptObj::AddItem(CZRItem* item) {
    if (!item || GetItemCount() >= GetMaxItems()) return false;
    Items.push_back(item);
    item->SetOwner(this);
    RecalcStats();
    return true;
}

// Returns the count after the call. When deleteItem is false the item is merely released, so the
// caller must already hold its pointer.
int32_t CZRScriptObj::RemoveItemAt(int32_t index, bool deleteItem) {
    if (index < 0 || index >= GetItemCount()) return GetItemCount();
    CZRItem* item = Items[static_cast<size_t>(index)];
    item->SetOwner(nullptr);
    if (deleteItem) delete item;
    // The last item fills the gap, so the order changes: removing index 0 from A, B, C leaves C,
    // B. Indices kept from before the call may name other items.
    Items[static_cast<size_t>(index)] = Items.back();
    Items.pop_back();
    RecalcStats();
    return GetItemCount();
}

CZRItem* CZRScriptObj::GetItem(int32_t index) {
    return index >= 0 && index < GetItemCount() ? Items[static_cast<size_t>(index)] : nullptr;
}

int32_t CZRScriptObj::FindItem(const CZRItem* item) {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == item) return static_cast<int32_t>(i);
    return -1;
}

int32_t CZRScriptObj::FindItemByName(const char* typeName) {
    for (size_t i = 0; i < Items.size(); ++i)
        if (typeName && Items[i]->GetTypeName() == typeName) return static_cast<int32_t>(i);
    return -1;
}

bool CZRScriptObj::SetItemAt(int32_t index, CZRItem* item) {
    if (!item || index < 0 || index >= GetItemCount()) return false;
    CZRItem*& slot = Items[static_cast<size_t>(index)];
    // Putting an item into the slot it already holds must not delete it.
    if (slot != item) {
        slot->SetOwner(nullptr);
        delete slot;
        slot = item;
    }
    item->SetOwner(this);
    RecalcStats();
    return true;
}

TCombatant CZRScriptObj::GetCombatant() {
    TCombatant c;
    c.key = this;
    c.x = x;
    c.y = y;
    c.dwFlags = dwFlags;
    c.health = health;
    c.maxhealth = maxhealth;
    c.sight = sight;
    c.range = range;
    c.minrange = minrange;
    c.minattack = minattack;
    c.maxattack = maxattack;
    c.attackRating = AttackRating;
    c.defensemelee = defensemelee;
    c.defenserange = defenserange;
    c.player = PlayerIndex;
    // Without an owner the masks keep their defaults, since -1 cannot index the player records.
    if (PlayerIndex >= 0) {
        const TPlayerRecord& rec = GetWorld().State().players[PlayerIndex];
        c.alliedMask = rec.alliedMask;
        c.sightMask = rec.sightMask;
    }
    if (CZRScriptClass* cls = ScriptClass) {
        c.hasClass = true;
        c.classKey = cls;
        c.radius = ClassInt(cls->m_radius);
        // A type outside 0 to 3 falls back to 3.
        c.damageType = cls->m_damage_type >= 0 && cls->m_damage_type <= 3 ? cls->m_damage_type : 3;
        c.closeCombat = cls->m_projectile_class.empty() || cls->m_projectile_class == kUnsetText;
        c.waterUnit = cls->m_water_unit > 0;
        c.isRanged = cls->IsHeirOf("Ranged");
        c.isWolf = cls->IsHeirOf("Wolf");
        c.isFakeTower = cls->IsHeirOf("FakeTower");
        // Compares the exact name, unlike the IsHeirOf tests above, so classes derived from Fish
        // do not count.
        c.isFish = cls->GetName() == "Fish";
    }
    return c;
}

bool CZRScriptObj::IsValidTarget(CZRScriptObj* other) {
    // The leading :: selects the free rule function; without it the name would find this member. A
    // null target is passed as a default TCombatant.
    return ::IsValidTarget(GetCombatant(), other ? other->GetCombatant() : TCombatant{});
}

// Map files, debug print, persistence.

void CZRScriptObj::ReadMapProps(const TXMLElement* e) {
    CZRMapObj::ReadMapProps(e);
    // Values are collected first and applied after the loop, so the order of the attributes does
    // not matter.
    int32_t player = 0, healthperc = 0, givenHealth = -1;
    for (uint32_t i = 0; e && i < e->attributeCount; ++i) {
        const char* name = e->attributes[i].name;
        const char* value = e->attributes[i].value;
        if (!std::strcmp(name, "player")) player = std::atoi(value);
        else if (!std::strcmp(name, "healthperc")) healthperc = std::atoi(value);
        else if (!std::strcmp(name, "health")) givenHealth = std::atoi(value);
        else if (strncasecmp(name, "slot", 4) == 0) {
            // A carried item, by its type's name; a type no registry knows adds nothing.
            CZRItem* item = value ? CreateItemByType(UnescapeXMLText(value).c_str()) : nullptr;
            // AddItem leaves a refused item with the caller, which has to delete it here.
            if (item && !AddItem(item)) delete item;
        }
    }
    if (givenHealth >= 0) health = givenHealth;
    // A percentage wins over a plain health value: health 40, healthperc 50 and maxhealth 200 give
    // 100.
    if (healthperc > 0) health = static_cast<int32_t>(static_cast<int64_t>(healthperc) * maxhealth / 100);
    if (health > maxhealth) health = maxhealth;
    // Map files number players from 1. Anything outside 1 to 16 goes to index 14.
    if (player >= 1 && player <= 16) {
        SetPlayer(player - 1);
    } else {
        ObjectLog("Incorrect player number");
        SetPlayer(14);
    }
}

ErrName CZRScriptObj::WriteMapProps(CFile* writer) {
    // A class whose maxhealth is 0 writes a health percentage of 0 rather than dividing by it.
    const int32_t perc = maxhealth != 0 ? static_cast<int32_t>(static_cast<int64_t>(health) * 100 / maxhealth) : 0;
    std::string text;
    auto attr = [&](const std::string& name, const std::string& value) {
        text += "\r\n\t" + name + "=\"" + EscapeXMLText(value.c_str()) + "\"";
    };
    // Written from 1 as ReadMapProps expects. An object without an owner writes 0, which the
    // reader turns into index 14.
    attr("player", std::to_string(PlayerIndex + 1));
    attr("healthperc", std::to_string(perc));
    attr("inventorysize", std::to_string(GetMaxItems()));
    for (size_t i = 0; i < Items.size(); ++i) attr("slot" + std::to_string(i), Items[i]->GetTypeName());
    if (ErrName err = writer->Write(text.data(), static_cast<uint32_t>(text.size()))) return err;
    return CZRMapObj::WriteMapProps(writer);
}

void CZRScriptObj::DebugPrint(CFile* file) {
    CZRMapObj::DebugPrint(file);
    char line[64];
    std::string text = "method=" + Method + "\n";
    std::snprintf(line, sizeof line, "health=%d\naction=%d\n", health, Action);
    text += line;
    text += "\ncommand queue\n";
    for (CZRCmd* c : CmdQueue) c->DebugPrint(text);
    if (file) file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

// Saves and loads with the same sequence of calls, so the order of the fields is the format:
// moving or inserting one breaks existing saved games.
void CZRScriptObj::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "ScriptObj");
    CZRMapObj::Persist(stream);
    DebugStamp = GetWorld().State().debugGeneration + 1;
    stream.PersistInt(maxhealth, "maxhealth");
    stream.PersistInt(sight, "sight");
    stream.PersistInt(range, "range");
    stream.PersistInt(minrange, "minrange");
    stream.PersistInt(minattack, "minattack");
    stream.PersistInt(maxattack, "maxattack");
    stream.PersistInt(defensemelee, "defensemelee");
    stream.PersistInt(defenserange, "defenserange");
    uint32_t player = static_cast<uint32_t>(PlayerIndex);
    stream.PersistDword(player, "player");
    // No owner is saved as 0xFFFFFFFF. On loading, a value that names no player becomes -1, so it
    // cannot index past the player records.
    if (stream.IsLoading) PlayerIndex = player < static_cast<uint32_t>(kPlayerCount) ? static_cast<int32_t>(player) : -1;
    stream.PersistHandle(NameHandle, "name");
    stream.PersistInt(health, "health");
    stream.PersistInt(Action, "action");
    stream.PersistString(Method, "method");
    {
        CZRPersistSection disabled(stream, "disabled");
        uint32_t count = static_cast<uint32_t>(DisabledCmds.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (stream.IsLoading) {
            CheckCount(stream, count, 4);
            // Sized before the loop, so that one loop can both write the ids and read them in.
            DisabledCmds.assign(count, 0);
        }
        for (uint32_t& id : DisabledCmds) {
            CZRPersistXMLSection obj(stream, "object");
            stream.PersistDword(id, "cmd");
        }
    }
    {
        CZRPersistSection inventory(stream, "inventory");
        uint32_t count = static_cast<uint32_t>(Items.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (stream.IsLoading) {
            CheckCount(stream, count, 2);
            for (CZRItem* item : Items) {
                item->SetOwner(nullptr);
                delete item;
            }
            // Filled with nulls so that the destructor can skip the entries not yet read if
            // loading fails halfway.
            Items.assign(count, nullptr);
        }
        for (CZRItem*& item : Items) {
            CZRPersistXMLSection obj(stream, "object");
            PersistObjPtr(item, stream, "item");
            if (!stream.IsLoading || !item) continue;
            // A saved item belongs to one object once: a second claim would be freed twice.
            if (item->GetOwner()) {
                stream.RefuseObject(item);
                // The item belongs to another object, so the slot is emptied before the throw;
                // this object's destructor would otherwise delete it as well.
                item = nullptr;
                throw CZRPersistException(ERR_INVALIDFORMAT);
            }
            item->SetOwner(this);
        }
        // Other methods use the entries without a null test, so empty ones must not survive
        // loading.
        if (stream.IsLoading) Items.erase(std::remove(Items.begin(), Items.end(), nullptr), Items.end());
    }
    stream.PersistDword(ProgressFinishTime, "progressfinishtime");
    stream.PersistDword(ProgressStartTime, "progressstarttime");
    {
        CZRPersistSection cmdlist(stream, "cmdlist");
        uint32_t count = static_cast<uint32_t>(CmdQueue.size());
        {
            CZRPersistXMLSection props(stream, "properties");
            stream.PersistDword(count, "count");
        }
        if (stream.IsLoading) {
            CheckCount(stream, count, 2);
            for (CZRCmd* c : CmdQueue) delete c;
            CmdQueue.clear();
            for (uint32_t i = 0; i < count; ++i) {
                CZRCmd* cmd = nullptr;
                CZRPersistXMLSection obj(stream, "object");
                PersistObjPtr(cmd, stream, "cmd");
                if (!cmd) continue;
                // The queue owns its commands: each must be this object's and queued once.
                if (cmd->GetObject() != this || std::find(CmdQueue.begin(), CmdQueue.end(), cmd) != CmdQueue.end()) {
                    stream.RefuseObject(cmd);
                    throw CZRPersistException(ERR_INVALIDFORMAT);
                }
                // Added only after the test above, so the queue never owns a refused command, even
                // when the load is abandoned.
                CmdQueue.push_back(cmd);
            }
        } else {
            for (CZRCmd* cmd : CmdQueue) {
                CZRPersistXMLSection obj(stream, "object");
                PersistObjPtr(cmd, stream, "cmd");
            }
        }
    }
    // Older saved games do not hold the last two fields. Reading them anyway would consume data
    // that belongs to whatever follows, so they get defaults instead.
    if (stream.IsLoading && GetWorld().State().loadedVersion < kSaveVersionCmdEnabled) {
        CmdEnabled = 1;
        AttackRating = 0;
        return;
    }
    stream.PersistInt(CmdEnabled, "cmdenabled");
    stream.PersistInt(AttackRating, "attack rating");
}
