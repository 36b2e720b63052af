// item.h -- items that objects carry: an item type (its name and whether it may be dropped) and
// the object that carries the item. The item types and their effects come with the scenario
// content; objects only hold, count, persist and delete their items.
#pragma once

#include "object/persistent.h"

#include <string>

class CZRClassRegistry;
class CZRScriptObj;

class CZRItem : public CHandleObject {
    ZR_DECLARE_CLASS()
public:
    CZRItem() = default;
    explicit CZRItem(std::string typeName, bool droppable = true);

    void Persist(CZRPersistStream& stream) override;

    const std::string& GetTypeName() const { return m_TypeName; }
    bool IsDroppable() const { return m_Droppable != 0; }
    CZRScriptObj* GetOwner() const { return m_Owner; }
    void SetOwner(CZRScriptObj* owner) { m_Owner = owner; }
    // A new synchronised handle (items of objects that restart their scripts get new ones).
    void NewHandle();
    void DropHandle();

private:
    std::string m_TypeName;
    int32_t m_Droppable = 1;
    CZRScriptObj* m_Owner = nullptr;
};

// The scenario subsystem's registration function.
void RegisterScenarioClasses(CZRClassRegistry& registry);
