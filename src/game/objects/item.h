// item.h -- items: one concrete object of an item type, carried in an inventory or lying in an
// item holder, reached by its synchronised 16-bit handle (commands, saved games and scripts name
// it by handle).
//
// Using an item runs its type's use script as a short-lived script thread (CZRItemUseScript,
// item_use.h) with the carrier as owner and, by the type's target kind, a map point or an object
// as target; the script spends uses with ItemUsed, and an item whose uses are spent deletes
// itself, which takes it out of its owner's inventory.
//
// An item whose type no longer exists (a saved game loaded after its type was dropped) gets the
// placeholder type of that id: it cannot be used and gives no bonuses.
#pragma once

#include "engine/core/errors.h"
#include "object/persistent.h"

#include <string>

class CZRItemType;
class CZRScriptObj;

// The answer of CZRItem::Use for an item whose use script did not compile, and for an Object
// target that is missing or dead.
extern const char ERR_NOTUSABLE[];  // "NOTUSABLE"

class CZRItem : public CHandleObject {
    ZR_DECLARE_CLASS()
public:
    // What the class registry makes before Persist fills it: no type, no handle.
    CZRItem() = default;
    // A new item of the type, with a synchronised handle and the type's uses.
    explicit CZRItem(CZRItemType* type);
    // The same for the type of that id (custom first, then standard), or the placeholder type of
    // the id; `droppable` false asks for an important placeholder.
    explicit CZRItem(std::string typeName, bool droppable = true);
    // Leaves its owner's inventory (without being deleted again), then frees its handle.
    ~CZRItem() override;

    void Persist(CZRPersistStream& stream) override;
    void DebugPrint(CFile* file) override;

    const std::string& GetTypeName() const;
    CZRItemType* GetType() const { return m_Type; }
    // Important items stay when a carrier drops its items.
    bool IsDroppable() const;
    // The type's use script compiled.
    bool IsUsable() const;
    int32_t GetTargetKind() const;
    int32_t GetUseCount() const { return m_UseCount; }
    void SetUseCount(int32_t n) { m_UseCount = n; }
    CZRScriptObj* GetOwner() const { return m_Owner; }
    void SetOwner(CZRScriptObj* owner) { m_Owner = owner; }
    // A new synchronised handle (items of objects that restart their scripts get new ones).
    void NewHandle();
    void DropHandle();

    // Starts the use script on the target (an object handle or a map point, by the type's kind):
    // null when it started; "NOTUSABLE" without a compiled script or with a missing or dead
    // Object target; "Unknown error" for a type of no valid kind; or the script's start error.
    ErrName Use(uint16_t target, int32_t x, int32_t y);

private:
    CZRScriptObj* m_Owner = nullptr;
    CZRItemType* m_Type = nullptr;
    int32_t m_UseCount = 0;
};

