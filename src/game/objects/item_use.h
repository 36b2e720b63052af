// item_use.h -- using an item: the one-shot holder of a use script, the item script functions
// and what the item commands ask.
//
// CZRItemUseScript is a scriptable on the game-state scheduler with a synchronised handle and one
// script slot; it holds the used item's handle and deletes itself when its script ends, so a use
// lives exactly as long as its script. ItemUsed and GetUseCount find the item again through that
// handle, so a script that spent its item's last use may still call them (GetUseCount gives 0).
//
// The item commands reach items through UseItem and GetItemTargetKind, which ask the world's item
// rules (GetWorld().Hooks().items); the null rules are the items' own (CZRItem::Use and the
// type's target kind), tests may install others.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "script/scriptable.h"

#include <cstdint>

class CScriptEngine;
class CZRClassRegistry;
class CZRItem;

// What an item type is used on: its owner alone, or a point or an object.
enum : int32_t { kItemTargetOwner = 0, kItemTargetPointOrObject = 1 };

class IZRItemRules {
public:
    virtual ~IZRItemRules() = default;
    virtual ErrName Use(CZRItem* item, uint16_t target, TPoint pt);
    // 0 (kItemTargetOwner) for an item used on its owner alone, else the type's kind.
    virtual int32_t GetTargetKind(const CZRItem* item);
};

// Uses the item on the target handle and point; an error name, or null when it was used.
ErrName UseItem(CZRItem* item, uint16_t target, TPoint pt);
int32_t GetItemTargetKind(const CZRItem* item);
// The item of a handle, or null.
CZRItem* LookupItem(uint16_t handle);

class CZRItemUseScript : public CZRScriptable {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills it.
    CZRItemUseScript();
    // On the game-state scheduler, with a synchronised handle and one slot.
    explicit CZRItemUseScript(uint16_t item);

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;
    // The script ended or failed: the holder deletes itself.
    int OnScriptEnd(uint32_t slot, bool failed) override;

    ~CZRItemUseScript() override;

    uint16_t GetItemHandle() const { return m_Item; }

private:
    uint16_t m_Item = 0xFFFF;
};

// The use scripts still running, saved with the game in handle order (a section "itemuses":
// the count, then each holder by reference). Loading makes the saved holders, whose scripts go
// on where they were.
void PersistItemUseScripts(CZRPersistStream& stream);
// How many use scripts are running (their holders exist).
size_t CountItemUseScripts();
// Ends every use script still running (their holders go); the game's end calls it while its
// scheduler still exists.
void DeleteItemUseScripts();

// The class id of the use-script holder in the class registry.
constexpr uint16_t kItemUseScriptClassId = 88;

// ItemUsed and GetUseCount, in this order.
uint32_t RegisterItemFunctions(CScriptEngine& engine);
