/*
 * Manages the handles of items, persists items and registers the scenario classes with their
 * creators. The constructor with a type name takes a handle at once; the default one, used by the
 * registry, takes none itself.
 */
#include "scenario/item.h"

#include "object/class_registry.h"
#include "object/handle_table.h"
#include "object/persist_stream.h"
#include "scenario/sequence_manager.h"

#include <new>

ZR_IMPLEMENT_CLASS(CZRItem, CHandleObject, "CZRItem")

CZRItem::CZRItem(std::string typeName, bool droppable) : m_TypeName(std::move(typeName)), m_Droppable(droppable ? 1 : 0) {
    NewHandle();
}

void CZRItem::NewHandle() {
    DropHandle();
    const uint32_t h = AllocSyncHandle(this);
    // A failed allocation is stored as 0xFFFF, the value DropHandle treats as no handle.
    m_Handle = h == kNoHandle ? 0xFFFF : static_cast<uint16_t>(h);
}

void CZRItem::DropHandle() {
    // Freed only while the table still maps it to this item, so another object's handle is left
    // alone.
    if (m_Handle != 0xFFFF && GetHandleObject(m_Handle) == this) FreeHandle(m_Handle);
    m_Handle = 0xFFFF;
}

// The owner is not written here.
void CZRItem::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Item");
    CHandleObject::Persist(stream);
    stream.PersistString(m_TypeName, "type");
    stream.PersistInt(m_Droppable, "droppable");
}

void RegisterScenarioClasses(CZRClassRegistry& registry) {
    registry.Register(77, CZRItem::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRItem); });
    registry.Register(79, CZRSequenceManager::s_ClassName,
                      [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSequenceManager); });
    registry.Register(80, CZRSequence::s_ClassName, [] { return static_cast<CZRPersistent*>(new (std::nothrow) CZRSequence); });
}
