// persistent.h -- the persistent base and the handle object.
//
// Every object saved with a game derives from CZRPersistent, whose one operation Persist names
// the object's fields in a fixed order; the stream decides whether they are written, read back,
// listed as XML or dumped as text (persist_stream.h). Objects that others name across a save or
// across the network derive from CHandleObject, which owns one 16-bit handle of the global table
// (handle_table.h). While an object has handle h, slot h of the table holds it.
#pragma once

#include "engine/core/object.h"

#include <cstdint>

class CZRPersistStream;
class CFile;

class CZRPersistent : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    CZRPersistent() = default;
    // Copies nothing: a copy is a new persistent object, not the same one.
    CZRPersistent(const CZRPersistent&) {}
    CZRPersistent& operator=(const CZRPersistent&) { return *this; }
    ~CZRPersistent() override = default;

    // Throws CZRPersistException on any failure.
    virtual void Persist(CZRPersistStream& stream) = 0;
};

class CHandleObject : public CZRPersistent {
    ZR_DECLARE_CLASS()
public:
    // No handle: handles are taken by CZRThreadable's constructor or come back with Persist.
    CHandleObject() = default;
    ~CHandleObject() override;

    // Loading frees the handle the object had, then stores the object under its saved handle.
    // A saved handle whose slot is taken fails the load with ERR_HANDLENOTFREE and leaves the
    // object without a handle, so the table is never corrupted.
    void Persist(CZRPersistStream& stream) override;
    // Writes "handle=%d\n" to the file.
    virtual void DebugPrint(CFile* file);

    uint32_t GetHandle() const { return m_Handle; }
    // Exchanges the handles of two objects and the table slots behind them.
    void SwapHandle(CHandleObject& other);

protected:
    uint16_t m_Handle = 0xFFFF;
};
