// script_obj.h -- the base of every object that scripts can see and command.
//
// On top of the map object: combat statistics and health, the owning player, the command
// queue (the front command runs in script slot 0; an empty queue gets an "idle" command), the
// behaviour scripts of its class in slots 1..n (restarted whenever they end), carried items,
// disabled commands, the action state that decides what happens when an animation ends, and
// the capture scan (thread 63) of objects whose player is capturable.
//
// Life: constructed with class statistics and no player; placed; given a player; StartScripts
// starts the idle command and the behaviour scripts. Death (Damage to 0, Die) plays one of the
// death animations 8..11 drawn from the synchronised generator, then erases the object. Erase
// deletes it; from inside the object's own script the erase waits for the end of the step.
#pragma once

#include "game/objects/combat_rules.h"
#include "game/objects/map_obj.h"

#include <deque>
#include <string>
#include <vector>

class CZRCmd;
class CZRItem;

// Action states read when an animation ends.
enum : int32_t {
    kActionNone = 0,
    kActionDying = 1,
    kActionAttack = 2,
    kActionPlayAnimWait = 6,
    kActionErase = 8,
};

class CZRScriptObj : public CZRMapObj {
    ZR_DECLARE_CLASS()
public:
    CZRScriptObj();
    CZRScriptObj(CZRScriptClass* scriptClass, int mostDerived, CZRThreadManager* scheduler = nullptr);
    ~CZRScriptObj() override;

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    void OnThread(ThreadEntry* entry) override;
    uint32_t GetMaxThreads() override { return CZRScriptable::GetMaxThreads() + 2; }
    int OnScriptEnd(uint32_t slot, bool failed) override;
    int AfterScriptStep(uint32_t slot, uint32_t executed) override;
    void StartScripts() override;
    CZRMapObj* Clone() override { return nullptr; }
    void CopyTo(CZRMapObj* other) override;
    void SetPos(TPoint p, bool invalidate, bool updateVisual) override;
    void RemoveFromMap() override;
    void OnAnimFinished() override;
    void ReadMapProps(const TXMLElement* element) override;
    ErrName WriteMapProps(CFile* writer) override;
    bool IsVisibleTo(int32_t player) override;

    virtual void SetUserName(const char*) {}
    virtual std::string GetDisplayName();
    virtual int CanAffordCommand(CZRCmd*) { return 1; }
    virtual void RefundCommand(CZRCmd*) {}
    virtual int CanExecCommand(CZRCmd* cmd);
    virtual int CancelCommand(CZRCmd* cmd);
    virtual void Erase();
    virtual void SetHealth(int32_t value) { health = value; }
    virtual void SetPlayer(int32_t index);
    virtual void OnAttacked(CZRScriptObj*) {}
    virtual int Damage(int32_t amount);
    virtual int Heal(int32_t amount);
    virtual void Die();
    virtual bool IsDead() { return health == 0; }
    virtual bool IsValidTarget(CZRScriptObj* other);
    virtual int AddCommand(CZRCmd* cmd, bool replace);
    virtual int PushCommand(CZRCmd* cmd, bool next);
    virtual void ClearCommands(bool all);
    // Puts the command in front of the queue and starts it at once: the running command's
    // script stops without its completion (the command stays queued behind the new one and
    // starts again from its beginning afterwards) and the behaviour scripts restart. The queue
    // owns the command. Used for orders that must interrupt what the object does.
    void PutCommandInFront(CZRCmd* cmd);
    virtual void RecalcStats() {}
    virtual void RestartScripts();
    virtual int32_t SetDebug(bool on);
    virtual bool IsCmdEnabled(uint32_t id);
    virtual void DisableCmd(uint32_t id);
    virtual void EnableCmd(uint32_t id);
    virtual CZRMapObj* GetHolder() { return nullptr; }
    virtual bool AddItem(CZRItem* item);
    virtual int32_t RemoveItemAt(int32_t index, bool deleteItem);
    virtual CZRItem* GetItem(int32_t index);
    virtual int32_t FindItem(const CZRItem* item);
    // The first item whose type name is exactly the text, or -1.
    virtual int32_t FindItemByName(const char* typeName);
    // Deletes the item at the index and puts the new one there; false beyond the count.
    virtual bool SetItemAt(int32_t index, CZRItem* item);
    virtual int32_t GetItemCount() { return static_cast<int32_t>(Items.size()); }
    virtual int32_t GetMaxItems();
    // The values the combat rules read; units add their level and flags.
    virtual TCombatant GetCombatant();

    // The least delay a command may start with now: 1 while the object restarts after a script
    // that ended by itself, so a script that ends at once cannot restart forever within one
    // game millisecond; else 0.
    uint32_t GetMinStartDelay() const { return MinStartDelay; }

    // Queue.
    int32_t GetCmdCount() const { return static_cast<int32_t>(CmdQueue.size()); }
    CZRCmd* GetCommand(int32_t index) const { return CmdQueue[static_cast<size_t>(index)]; }
    int32_t KillCommand(int32_t index);
    int32_t FindCommandById(uint32_t id) const;

    // Shows or hides the object (the hidden flag; the feedback markers of showing and hiding
    // come with the interface).
    void SetVisible(bool show);
    void SetAction(int32_t state);
    int32_t GetAction() const { return Action; }
    const std::string& GetMethod() const { return Method; }
    int32_t GetPlayer() const { return PlayerIndex; }
    int32_t GetHealth() const { return health; }
    // What a waiting "Obj::PlayAnim" asked for: the animation (1-based) and the point to face.
    // Kept in the object, so the animation step never reads another thread's stack.
    void RequestPlayAnim(int32_t anim, TPoint pt);

    void CaptureScan();

    // The name under which the object's named query stands in the named-objects registry, or
    // an empty text. SetName: an empty name takes the object's named query out of every
    // registry and deletes it; else the named query moves to the name, or (without one) the
    // object joins the empty named query of that name or a new one. Defined with the named
    // queries (game/queries/group_query.cpp).
    std::string GetName();
    void SetName(const std::string& name);
    uint16_t GetNameHandle() const { return NameHandle; }
    void SetNameHandle(uint16_t handle) { NameHandle = handle; }

    // What the object script functions read and set directly.
    int32_t GetCmdEnabled() const { return CmdEnabled; }
    void SetCmdEnabled(bool on) { CmdEnabled = on ? 1 : 0; }
    int32_t GetDebugStamp() const { return DebugStamp; }
    void SetProgressTimes(uint32_t start, uint32_t finish) {
        ProgressStartTime = start;
        ProgressFinishTime = finish;
    }
    uint32_t GetProgressStart() const { return ProgressStartTime; }
    uint32_t GetProgressFinish() const { return ProgressFinishTime; }

    // Statistics (public: the object script functions read and set them).
    int32_t health = 0, maxhealth = 0, sight = 0, range = 0, minrange = 0, minattack = 0, maxattack = 0;
    int32_t AttackRating = 0, defensemelee = 0, defenserange = 0;

protected:
    void InitFromClass();
    int HandleScriptEnd(uint32_t slot, bool failed, bool naturalEnd);
    void StartNextCommand();
    ScriptArg ObjArg(uint8_t (&storage)[6]);

    int32_t PlayerIndex = -1;
    int32_t DebugStamp = 0;
    std::vector<uint32_t> DisabledCmds;
    uint16_t NameHandle = 0xFFFF;
    std::deque<CZRCmd*> CmdQueue;
    bool CmdKilling = false;  // the running command is being ended by KillCommand
    uint32_t MinStartDelay = 0;
    int32_t CmdEnabled = 1;
    std::string Method;
    uint32_t ProgressStartTime = 0, ProgressFinishTime = 0x0FFFFFFF;
    int32_t Action = kActionNone;
    std::vector<CZRItem*> Items;
    int32_t PlayAnimRequest = -1;
    TPoint PlayAnimPoint{-1, -1};
};

// The object whose erase waits for the end of its own script step, or null.
CZRScriptObj* GetDeferredErase();
