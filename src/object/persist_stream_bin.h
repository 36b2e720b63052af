// persist_stream_bin.h -- the binary save and load streams: the format of saved games.
//
// The format is the bare sequence of values in the order the Persist methods name them:
// integers little-endian, a float as its IEEE single bits, a point as x then y (i32 each), a
// text as a u32 length and its characters without a terminator, raw memory as exactly its
// bytes. Object references:
//   null             u16 0xFFFF
//   seen before      u16 0xFFFE, u32 index of its first appearance in this stream
//   first time       u16 class id (class_ids.h), then the object's own Persist
// Indices count the objects written inline, from 0 for each stream; the index is taken before
// the object's fields are written, so a reference back to an object from inside its own fields
// is already a back reference.
//
// Saved files go through an LZIS container (the save stream's Open wraps the file it opens);
// the load stream reads whatever the global opener hands back, compressed files decompressed.
// Reads are checked: a short read is ERR_READFAIL, a text length beyond the bytes that remain
// is refused before anything is allocated, an unknown class id is ERR_INVALIDFORMAT (damaged
// bytes, said with its offset in the failure note).
#pragma once

#include "object/persist_stream.h"

#include <unordered_map>
#include <vector>

class CZRPersistStreamSave : public CZRPersistStream {
    ZR_DECLARE_CLASS()
public:
    CZRPersistStreamSave() : CZRPersistStream(false) {}
    ~CZRPersistStreamSave() override;

    void Attach(CFile* file, bool owns) override;
    // Opens with mode 15 and wraps the file in a new LZIS container of 128 KB blocks.
    void Open(const char* path) override;
    // Flushes and releases the file; a failed flush (the container's last block) is thrown.
    void Close() override;
    uint32_t GetContext() override { return m_Context; }
    void SetContext(uint32_t value) override { m_Context = value; }

    using CZRPersistStream::PersistPoint;
    void PersistHandle(uint16_t& handle, const char* tag) override;
    void PersistPoint(int32_t& x, int32_t& y, const char* tag) override;
    void PersistMemory(void* data, uint32_t size, const char* tag) override;
    void PersistString(std::string& text, const char* tag) override;
    void PersistByteString(char*& text, const char* tag) override;
    void PersistCString(char*& text, const char* tag) override;
    void PersistChar(int8_t& value, const char* tag) override;
    void PersistByte(uint8_t& value, const char* tag) override;
    void PersistWord(uint16_t& value, const char* tag) override;
    void PersistFloat(float& value, const char* tag) override;
    void PersistDword(uint32_t& value, const char* tag) override;
    void PersistInt(int32_t& value, const char* tag) override;
    void PersistEnum(int32_t& value, const char* tag) override;
    CZRPersistent* PersistObject(CZRPersistent* object, const char* tag, int flag) override;

protected:
    void WriteBytes(const void* data, uint32_t count);

    std::unordered_map<const CZRPersistent*, uint32_t> m_Index;
    uint32_t m_Context = 0;
};

class CZRPersistStreamLoad : public CZRPersistStream {
    ZR_DECLARE_CLASS()
public:
    CZRPersistStreamLoad() : CZRPersistStream(true) {}
    ~CZRPersistStreamLoad() override;

    void Attach(CFile* file, bool owns) override;
    void AttachPort(std::unique_ptr<CZRPersistPort> port) override {
        m_Offset = 0;
        CZRPersistStream::AttachPort(std::move(port));
    }
    // Opens with mode 1; the opener hands back compressed files decompressed.
    void Open(const char* path) override;
    void Close() override;
    uint32_t GetContext() override { return 0; }
    // Refused: ERR_WHATAMESS.
    void SetContext(uint32_t value) override;

    using CZRPersistStream::PersistPoint;
    void PersistHandle(uint16_t& handle, const char* tag) override;
    void PersistPoint(int32_t& x, int32_t& y, const char* tag) override;
    void PersistMemory(void* data, uint32_t size, const char* tag) override;
    void PersistString(std::string& text, const char* tag) override;
    void PersistByteString(char*& text, const char* tag) override;
    void PersistCString(char*& text, const char* tag) override;
    void PersistChar(int8_t& value, const char* tag) override;
    void PersistByte(uint8_t& value, const char* tag) override;
    void PersistWord(uint16_t& value, const char* tag) override;
    void PersistFloat(float& value, const char* tag) override;
    void PersistDword(uint32_t& value, const char* tag) override;
    void PersistInt(int32_t& value, const char* tag) override;
    void PersistEnum(int32_t& value, const char* tag) override;
    // Objects made here belong to whoever receives them; when a load fails half-way, objects
    // that no owner received yet stay in the loaded-object table for the caller to discard.
    CZRPersistent* PersistObject(CZRPersistent* object, const char* tag, int flag) override;
    void RefuseObject(CZRPersistent* object) override;

    // Called with the tag before every typed read; nothing to do in the binary form.
    virtual void OnReadTag(const char* tag);

    const std::vector<CZRPersistent*>& LoadedObjects() const { return m_Loaded; }
    // Objects of a failed load that nothing can hold: those whose own Persist failed before any
    // reference back to them was handed out, and those refused (RefuseObject) by the one reader
    // that received them. They are among LoadedObjects; a caller that does not delete every
    // loaded object itself deletes these (those standing in the handle table may be left to
    // whoever sweeps the table).
    const std::vector<CZRPersistent*>& UnheldObjects() const { return m_Unheld; }

    // Inline objects nested deeper than this are refused (ERR_INVALIDFORMAT): each level costs
    // stack, and a crafted file could nest objects until the stack runs out.
    static constexpr uint32_t kMaxObjectDepth = 2048;
    // A text longer than this is refused even when the source cannot say how much remains.
    static constexpr uint64_t kMaxTextLength = 256u << 20;

protected:
    void ReadBytes(void* buffer, uint32_t count);
    uint32_t ReadLength();
    char* ReadHeapText();

    std::vector<CZRPersistent*> m_Loaded;
    std::vector<uint32_t> m_Handed;  // per loaded object: answers given (its inline read, back references)
    std::vector<CZRPersistent*> m_Unheld;
    uint32_t m_Depth = 0;
    // Bytes read since the port was attached: where a failure is noted (failure_note.h).
    uint64_t m_Offset = 0;
};
