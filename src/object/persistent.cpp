/*
 * Keeps an object's 16-bit handle and its slot in the global table in step. Loading and swapping
 * update both sides, and the destructor gives back a slot still held. kNoHandle marks an object
 * without a slot.
 */
#include "object/persistent.h"

#include "object/handle_table.h"
#include "object/object_errors.h"
#include "object/persist_stream.h"

#include <cstdio>

ZR_IMPLEMENT_CLASS(CZRPersistent, CObject, "CZRPersistent")
ZR_IMPLEMENT_CLASS(CHandleObject, CZRPersistent, "CHandleObject")

CHandleObject::~CHandleObject() {
    if (m_Handle != kNoHandle) FreeHandle(m_Handle);
}

void CHandleObject::Persist(CZRPersistStream& stream) {
    CZRPersistXMLSection section(stream, "HandleObject");
    if (!stream.IsLoading) {
        stream.PersistWord(m_Handle, "Handle");
        return;
    }
    if (m_Handle != kNoHandle) {
        FreeHandle(m_Handle);
        // Cleared before the read, so that a throw below does not leave the destructor a handle
        // that was already freed.
        m_Handle = static_cast<uint16_t>(kNoHandle);
    }
    uint16_t saved = 0;
    stream.PersistWord(saved, "Handle");
    if (saved == kNoHandle) return;
    if (ErrName err = SetHandleObject(static_cast<CHandleObject*>(this), saved)) throw CZRPersistException(err);
    m_Handle = saved;
}

void CHandleObject::SwapHandle(CHandleObject& other) {
    const uint32_t a = m_Handle, b = other.m_Handle;
    if (a == kNoHandle && b != kNoHandle) {
        // Freed first, since a slot that is still taken would refuse the new object.
        FreeHandle(b);
        SetHandleObject(this, b);
    } else if (b == kNoHandle && a != kNoHandle) {
        FreeHandle(a);
        SetHandleObject(&other, a);
    } else if (a != kNoHandle && b != kNoHandle) {
        SwapHandleObjects(a, b);
    }
    m_Handle = static_cast<uint16_t>(b);
    other.m_Handle = static_cast<uint16_t>(a);
}
