// persist_stream.h -- the typed stream that every Persist method talks to.
//
// A Persist method names each field with a tag in a fixed order; the stream decides what a
// value becomes. The binary save stream writes the bare values (little-endian, no tags, no
// sections, no header), the binary load stream reads them back into the same fields, the XML
// save stream and the dump stream turn them into text for people (persist_stream_bin.h,
// persist_stream_text.h). Persist methods test IsLoading only where saving and loading differ.
//
// Object references are written inline (class id, then the object's own fields) the first time
// an object is met and by index afterwards, so one stream carries a whole graph with shared and
// cyclic references; loading recreates objects through the class registry.
//
// Every failure throws CZRPersistException with one error name: the streams and the Persist
// methods throw, and the code that runs a save or load catches it (PersistCatch) and answers the
// name. It is the only exception the project uses.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CZRPersistent;
class CFile;

struct CZRPersistException {
    explicit CZRPersistException(ErrName e) : error(e) {}
    ErrName error;
};

// Runs a save or load step and turns a thrown CZRPersistException back into its error name.
template <class F> ErrName PersistCatch(F&& step) {
    try {
        std::forward<F>(step)();
    } catch (const CZRPersistException& e) {
        return e.error;
    }
    return nullptr;
}

// The bytes under a binary stream: the file the stream was attached to, or an in-memory buffer.
// Both transfer calls answer an error name and the number of bytes that moved.
class CZRPersistPort {
public:
    virtual ~CZRPersistPort() = default;
    virtual ErrName Write(const void* data, uint32_t count, uint32_t* written) = 0;
    virtual ErrName Read(void* buffer, uint32_t count, uint32_t* read) = 0;
    // Bytes that a reader can still get, or UINT64_MAX when the source cannot tell.
    virtual uint64_t Remaining() const { return UINT64_MAX; }
    virtual ErrName Flush() { return nullptr; }
};

// Bytes in memory: a save stream writes into it, a load stream reads from it.
class CZRMemPersistPort : public CZRPersistPort {
public:
    CZRMemPersistPort() = default;
    explicit CZRMemPersistPort(std::string bytes) : m_Bytes(std::move(bytes)) {}
    ErrName Write(const void* data, uint32_t count, uint32_t* written) override;
    ErrName Read(void* buffer, uint32_t count, uint32_t* read) override;
    uint64_t Remaining() const override { return m_Bytes.size() - m_Pos; }
    const std::string& Bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
    size_t m_Pos = 0;
};

class CZRPersistStream : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    explicit CZRPersistStream(bool loading) : IsLoading(loading) {}
    ~CZRPersistStream() override = default;
    CZRPersistStream(const CZRPersistStream&) = delete;
    CZRPersistStream& operator=(const CZRPersistStream&) = delete;

    // Uses an open file; with `owns` the stream deletes it on Close.
    virtual void Attach(CFile* file, bool owns) = 0;
    // Opens the stream's own file; throws the opener's error name.
    virtual void Open(const char* path) = 0;
    virtual void Close() = 0;
    virtual uint32_t GetContext() = 0;
    virtual void SetContext(uint32_t value) = 0;

    virtual void PersistHandle(uint16_t& handle, const char* tag) = 0;
    virtual void PersistPoint(int32_t& x, int32_t& y, const char* tag) = 0;
    // Exactly `size` bytes, no length field.
    virtual void PersistMemory(void* data, uint32_t size, const char* tag) = 0;
    virtual void PersistString(std::string& text, const char* tag) = 0;
    // Heap texts live on the general heap (std::malloc / std::free). Saving needs a non-null
    // text; loading frees the text the variable held and stores a new one, never null.
    virtual void PersistByteString(char*& text, const char* tag) = 0;
    virtual void PersistCString(char*& text, const char* tag) = 0;
    virtual void PersistChar(int8_t& value, const char* tag) = 0;
    virtual void PersistByte(uint8_t& value, const char* tag) = 0;
    virtual void PersistWord(uint16_t& value, const char* tag) = 0;
    virtual void PersistFloat(float& value, const char* tag) = 0;
    // Dword, Int and Enum are the same 4 bytes; they only say what the caller keeps in them.
    virtual void PersistDword(uint32_t& value, const char* tag) = 0;
    virtual void PersistInt(int32_t& value, const char* tag) = 0;
    virtual void PersistEnum(int32_t& value, const char* tag) = 0;
    // Answers the object (the one read when loading). `flag` is carried for callers and unused.
    virtual CZRPersistent* PersistObject(CZRPersistent* object, const char* tag, int flag) = 0;
    // A member object: its own fields, in this stream.
    virtual void PersistEmbedded(CZRPersistent& object, const char* tag);
    // Loading: the reader refuses an object it has just received (another class than its field,
    // not its own, ...) and throws. A load stream notes it as unheld when this stream made it and
    // handed it out only that once; other streams do nothing.
    virtual void RefuseObject(CZRPersistent* object) { (void)object; }

    // Any type with int32_t members x and y.
    template <class P> void PersistPoint(P& point, const char* tag) { PersistPoint(point.x, point.y, tag); }

    // Replaces the bytes under a binary stream (memory streams, tests). No effect on text streams.
    virtual void AttachPort(std::unique_ptr<CZRPersistPort> port) { m_Port = std::move(port); }
    CZRPersistPort* GetPort() const { return m_Port.get(); }

    const bool IsLoading;

protected:
    std::unique_ptr<CZRPersistPort> m_Port;
};

// Sections. The XML save stream shows both kinds, the dump stream only CZRPersistSection; the
// binary streams ignore both. Closed by the destructor.
class CZRPersistSection {
public:
    CZRPersistSection(CZRPersistStream& stream, const char* name);
    ~CZRPersistSection();
    CZRPersistSection(const CZRPersistSection&) = delete;
    CZRPersistSection& operator=(const CZRPersistSection&) = delete;

private:
    CZRPersistStream& m_Stream;
    const char* m_Name;
};

class CZRPersistXMLSection {
public:
    CZRPersistXMLSection(CZRPersistStream& stream, const char* name);
    ~CZRPersistXMLSection();
    CZRPersistXMLSection(const CZRPersistXMLSection&) = delete;
    CZRPersistXMLSection& operator=(const CZRPersistXMLSection&) = delete;

private:
    CZRPersistStream& m_Stream;
    const char* m_Name;
};

// The object part of a persistent object (defined where CZRPersistent is complete).
CObject* PersistentAsObject(CZRPersistent* object);

// field = PersistObject(field, tag, 0). A loaded object of another class than the field's is
// refused with ERR_INVALIDFORMAT (saved data chooses the class; the field's type must hold).
template <class T> CZRPersistent* AsPersistent(T* object) { return object; }

template <class T> void PersistObjPtr(T*& field, CZRPersistStream& stream, const char* tag) {
    CZRPersistent* p = stream.PersistObject(AsPersistent(field), tag, 0);
    if (!stream.IsLoading) return;
    if (!p) {
        field = nullptr;
        return;
    }
    T* t = ZrCast<T>(PersistentAsObject(p));
    if (!t) {
        stream.RefuseObject(p);
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    field = t;
}

inline void PersistStringField(std::string& field, CZRPersistStream& stream, const char* tag) {
    stream.PersistString(field, tag);
}

// A counted list of handles: a "properties" section with the count, then one "object" section
// a handle, the handle under `tag`. Loading empties the list first and refuses a count that the
// bytes left cannot hold (two bytes a handle) with ERR_INVALIDFORMAT before reading any, so a
// forged count fails at once instead of looping for billions of reads. `Handles` is a sequence
// of uint16_t (vector or deque).
template <class Handles> void PersistHandleList(CZRPersistStream& stream, Handles& handles, const char* tag) {
    uint32_t count = static_cast<uint32_t>(handles.size());
    {
        CZRPersistXMLSection props(stream, "properties");
        stream.PersistDword(count, "count");
    }
    if (stream.IsLoading) {
        handles.clear();
        if (CZRPersistPort* port = stream.GetPort(); port && uint64_t{count} * 2 > port->Remaining())
            throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    for (uint32_t i = 0; i < count; ++i) {
        CZRPersistXMLSection object(stream, "object");
        uint16_t h = stream.IsLoading ? uint16_t{0xFFFF} : handles[i];
        stream.PersistHandle(h, tag);
        if (stream.IsLoading) handles.push_back(h);
    }
}
