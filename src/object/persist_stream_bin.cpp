/*
 * Writes object graphs as bare little-endian values and reads them back, with an in-memory port at
 * the end. Typed calls on both sides narrow down to WriteBytes or ReadBytes, which talk to the
 * port and throw on failure. Objects are numbered in the order they are first met; save keeps the
 * numbers in m_Index and load rebuilds them as positions in m_Loaded, so the two must assign them
 * at the same point. Load also counts how often it hands out each object, to tell which ones
 * nobody holds after a failure.
 */
#include "object/persist_stream_bin.h"

#include "engine/core/failure_note.h"

#include "object/class_registry.h"
#include "object/persistent.h"

#include "engine/core/le.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// These values stand where a class id would: 0xFFFF is a null reference, and 0xFFFE says that a
// 32-bit index follows.
constexpr uint16_t kNullRef = 0xFFFF;
constexpr uint16_t kBackRef = 0xFFFE;
} // namespace

ZR_IMPLEMENT_CLASS(CZRPersistStreamSave, CZRPersistStream, "CZRPersistStreamSave")
ZR_IMPLEMENT_CLASS(CZRPersistStreamLoad, CZRPersistStream, "CZRPersistStreamLoad")

// ---- save

CZRPersistStreamSave::~CZRPersistStreamSave() = default;

// A missing port, a port error and a partial write all throw, so a caller that gets control back
// knows that every byte was taken.
void CZRPersistStreamSave::WriteBytes(const void* data, uint32_t count) {
    if (!m_Port) throw CZRPersistException(ERR_WRITEFAIL);
    uint32_t written = 0;
    if (ErrName err = m_Port->Write(data, count, &written)) throw CZRPersistException(err);
    if (written != count) throw CZRPersistException(ERR_WRITEFAIL);
}

void CZRPersistStreamSave::PersistHandle(uint16_t& handle, const char* tag) { PersistWord(handle, tag); }

void CZRPersistStreamSave::PersistPoint(int32_t& x, int32_t& y, const char*) {
    uint8_t b[8];
    StoreLE32(b, static_cast<uint32_t>(x));
    StoreLE32(b + 4, static_cast<uint32_t>(y));
    WriteBytes(b, 8);
}

void CZRPersistStreamSave::PersistMemory(void* data, uint32_t size, const char*) { WriteBytes(data, size); }

void CZRPersistStreamSave::PersistString(std::string& text, const char*) {
    // The length field has 32 bits; the cast below would silently drop the upper part of a larger
    // size.
    if (text.size() > UINT32_MAX) throw CZRPersistException(ERR_BADPARAMS);
    uint32_t n = static_cast<uint32_t>(text.size());
    // The text "abc" becomes 03 00 00 00 61 62 63, with no terminator.
    PersistDword(n, nullptr);
    WriteBytes(text.data(), n);
}

void CZRPersistStreamSave::PersistByteString(char*& text, const char* tag) { PersistCString(text, tag); }

void CZRPersistStreamSave::PersistCString(char*& text, const char*) {
    // Callers test for null first; an empty text reads back the same way.
    const size_t len = text ? std::strlen(text) : 0;
    if (len > UINT32_MAX) throw CZRPersistException(ERR_BADPARAMS);
    uint32_t n = static_cast<uint32_t>(len);
    PersistDword(n, nullptr);
    WriteBytes(text, n);
}

void CZRPersistStreamSave::PersistChar(int8_t& value, const char*) { WriteBytes(&value, 1); }
void CZRPersistStreamSave::PersistByte(uint8_t& value, const char*) { WriteBytes(&value, 1); }

void CZRPersistStreamSave::PersistWord(uint16_t& value, const char*) {
    uint8_t b[2];
    StoreLE16(b, value);
    WriteBytes(b, 2);
}

void CZRPersistStreamSave::PersistFloat(float& value, const char*) {
    uint32_t bits;
    // The bit pattern is stored, not a converted number: 1.0f is 0x3F800000 and goes out as 00 00
    // 80 3F.
    std::memcpy(&bits, &value, 4);
    PersistDword(bits, nullptr);
}

void CZRPersistStreamSave::PersistDword(uint32_t& value, const char*) {
    uint8_t b[4];
    StoreLE32(b, value);
    WriteBytes(b, 4);
}

void CZRPersistStreamSave::PersistInt(int32_t& value, const char*) {
    uint32_t v = static_cast<uint32_t>(value);
    PersistDword(v, nullptr);
}

void CZRPersistStreamSave::PersistEnum(int32_t& value, const char* tag) { PersistInt(value, tag); }

// Writes 2 bytes for null, 6 for an object already met, and otherwise the class id followed by the
// object's own fields.
CZRPersistent* CZRPersistStreamSave::PersistObject(CZRPersistent* object, const char*, int) {
    if (!object) {
        uint16_t v = kNullRef;
        PersistWord(v, "pid");
        return nullptr;
    }
    auto it = m_Index.find(object);
    if (it != m_Index.end()) {
        uint16_t v = kBackRef;
        uint32_t index = it->second;
        PersistWord(v, "pid");
        PersistDword(index, "dw");
        return object;
    }
    const CZRClassRegistry* reg = GetClassRegistry();
    uint16_t id = reg ? reg->FindClassId(object->GetClassName()) : kNoClassId;
    // Loading could not recreate an object of an unregistered class, so the save stops before any
    // of its bytes go out.
    if (id == kNoClassId) throw CZRPersistException(ERR_BADPARAMS);
    const uint32_t index = static_cast<uint32_t>(m_Index.size());
    // Entered before Persist runs, so a reference back from inside finds it and the recursion
    // ends. In a loop of a and b, a gets 0 and b gets 1, and b's link to a is FE FF 00 00 00 00.
    m_Index.emplace(object, index);
    PersistWord(id, "pid");
    object->Persist(*this);
    return object;
}

// ---- load

CZRPersistStreamLoad::~CZRPersistStreamLoad() { Close(); }

// Only the port goes; the lists of loaded and unheld objects stay. Later reads of one byte or more
// throw ERR_READFAIL, and a second Close changes nothing.
void CZRPersistStreamLoad::Close() { m_Port.reset(); }

void CZRPersistStreamLoad::SetContext(uint32_t) { throw CZRPersistException(ERR_WHATAMESS); }

void CZRPersistStreamLoad::OnReadTag(const char*) {}

// Fills the buffer completely or throws. m_Offset advances only after a full read, so it still
// names the start of the read that failed.
void CZRPersistStreamLoad::ReadBytes(void* buffer, uint32_t count) {
    // An empty read succeeds even at the end of the data, which lets an empty text come last.
    if (count == 0) return;
    if (!m_Port) throw CZRPersistException(ERR_READFAIL);
    uint32_t got = 0;
    ErrName err = m_Port->Read(buffer, count, &got);
    // A short read ends with "EOF" from most files; the stream's answer is READFAIL either way.
    if (err && err != ERR_EOF) {
        NoteFailure("a read fails at byte %llu", static_cast<unsigned long long>(m_Offset));
        throw CZRPersistException(err);
    }
    if (got != count) {
        NoteFailure("the data ends at byte %llu", static_cast<unsigned long long>(m_Offset + got));
        throw CZRPersistException(ERR_READFAIL);
    }
    m_Offset += count;
}

void CZRPersistStreamLoad::PersistHandle(uint16_t& handle, const char* tag) { PersistWord(handle, tag); }

void CZRPersistStreamLoad::PersistPoint(int32_t& x, int32_t& y, const char* tag) {
    OnReadTag(tag);
    uint8_t b[8];
    ReadBytes(b, 8);
    x = static_cast<int32_t>(LoadLE32(b));
    y = static_cast<int32_t>(LoadLE32(b + 4));
}

void CZRPersistStreamLoad::PersistMemory(void* data, uint32_t size, const char* tag) {
    OnReadTag(tag);
    ReadBytes(data, size);
}

// Reads the length in front of a text. Without a port the 4-byte read has already thrown, so
// m_Port can be used for the check. The note subtracts 4 because m_Offset has passed the field by
// then.
uint32_t CZRPersistStreamLoad::ReadLength() {
    uint8_t b[4];
    ReadBytes(b, 4);
    const uint64_t n = LoadLE32(b);
    // Checked before any allocation: a length can never be more than the bytes that remain.
    if (n > m_Port->Remaining() || n > kMaxTextLength) {
        NoteFailure("a length of %llu at byte %llu runs past the end", static_cast<unsigned long long>(n),
                    static_cast<unsigned long long>(m_Offset - 4));
        throw CZRPersistException(ERR_READFAIL);
    }
    return static_cast<uint32_t>(n);
}

void CZRPersistStreamLoad::PersistString(std::string& text, const char* tag) {
    OnReadTag(tag);
    const uint32_t n = ReadLength();
    // The bytes go to a local buffer first, so a failed read leaves the caller's text as it was.
    std::string buf(n, '\0');
    ReadBytes(buf.data(), n);
    // A saved zero byte ends the text, as it always has in this format.
    buf.resize(std::strlen(buf.c_str()));
    text = std::move(buf);
}

// Answers a malloc'd text that the caller must free. The extra byte holds the terminator, which
// the stream does not carry.
char* CZRPersistStreamLoad::ReadHeapText() {
    const uint32_t n = ReadLength();
    char* p = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!p) throw CZRPersistException(ERR_ALLOCFAIL);
    // If the read throws, no caller ever sees the pointer, so it has to be freed here.
    try {
        ReadBytes(p, n);
    } catch (...) {
        std::free(p);
        throw;
    }
    p[n] = 0;
    return p;
}

void CZRPersistStreamLoad::PersistByteString(char*& text, const char* tag) { PersistCString(text, tag); }

void CZRPersistStreamLoad::PersistCString(char*& text, const char* tag) {
    OnReadTag(tag);
    char* p = ReadHeapText();
    // The old text is freed only once the new one is complete; a throw above leaves the variable
    // pointing at valid memory.
    std::free(text);
    text = p;
}

void CZRPersistStreamLoad::PersistChar(int8_t& value, const char* tag) {
    OnReadTag(tag);
    ReadBytes(&value, 1);
}

void CZRPersistStreamLoad::PersistByte(uint8_t& value, const char* tag) {
    OnReadTag(tag);
    ReadBytes(&value, 1);
}

void CZRPersistStreamLoad::PersistWord(uint16_t& value, const char* tag) {
    OnReadTag(tag);
    uint8_t b[2];
    ReadBytes(b, 2);
    value = LoadLE16(b);
}

void CZRPersistStreamLoad::PersistFloat(float& value, const char* tag) {
    uint32_t bits = 0;
    // PersistDword passes the tag to OnReadTag, so calling it here too would report the field
    // twice.
    PersistDword(bits, tag);
    std::memcpy(&value, &bits, 4);
}

void CZRPersistStreamLoad::PersistDword(uint32_t& value, const char* tag) {
    OnReadTag(tag);
    uint8_t b[4];
    ReadBytes(b, 4);
    value = LoadLE32(b);
}

void CZRPersistStreamLoad::PersistInt(int32_t& value, const char* tag) {
    uint32_t v = 0;
    PersistDword(v, tag);
    value = static_cast<int32_t>(v);
}

void CZRPersistStreamLoad::PersistEnum(int32_t& value, const char* tag) { PersistInt(value, tag); }

// Ignores the object passed in and answers null, an object read earlier, or a new one from the
// factory of the stored class id.
CZRPersistent* CZRPersistStreamLoad::PersistObject(CZRPersistent*, const char*, int) {
    uint16_t v = 0;
    PersistWord(v, "pid");
    if (v == kNullRef) return nullptr;
    if (v == kBackRef) {
        uint32_t index = 0;
        PersistDword(index, "dw");
        // m_Loaded also contains objects whose fields are still being read, so a link to an
        // enclosing object is valid, though the object may be only partly filled.
        if (index >= m_Loaded.size()) {
            // The marker took 2 bytes and the index 4, so the reference began 6 bytes back.
            NoteFailure("a link to object %u at byte %llu, when %zu objects were read", index,
                        static_cast<unsigned long long>(m_Offset - 6), m_Loaded.size());
            throw CZRPersistException(ERR_INVALIDFORMAT);
        }
        ++m_Handed[index];
        return m_Loaded[index];
    }
    const CZRClassRegistry* reg = GetClassRegistry();
    PersistentFactory factory = reg ? reg->FindFactory(v) : nullptr;
    if (!factory) {
        NoteFailure("unknown class id %u at byte %llu", v, static_cast<unsigned long long>(m_Offset - 2));
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    // Each nested object adds a level of Persist calls to the stack, so a long chain in the data
    // is stopped before it can exhaust it.
    if (m_Depth >= kMaxObjectDepth) {
        NoteFailure("objects nested deeper than %u at byte %llu", kMaxObjectDepth,
                    static_cast<unsigned long long>(m_Offset - 2));
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    CZRPersistent* object = factory();
    if (!object) throw CZRPersistException(ERR_UNKNOWN);
    // Takes the same number as in the save, before the fields are read, so that links inside can
    // find the object. Nested objects make both vectors grow, so later code uses the index and not
    // a reference to an element.
    const size_t index = m_Loaded.size();
    m_Loaded.push_back(object);
    m_Handed.push_back(0);
    ++m_Depth;
    // The exception passes through every enclosing object's catch in turn. Each level restores
    // m_Depth and notes its own object if no link to it was handed out, so one failure can add
    // several entries to m_Unheld.
    try {
        object->Persist(*this);
    } catch (...) {
        --m_Depth;
        // Nobody received it, and nothing read inside it was given a reference back to it.
        if (m_Handed[index] == 0) m_Unheld.push_back(object);
        throw;
    }
    --m_Depth;
    // Counts the reference given to this caller on top of the links from inside: in a loop of a
    // and b, a ends with 2.
    ++m_Handed[index];
    return object;
}

void CZRPersistStreamLoad::RefuseObject(CZRPersistent* object) {
    if (!object) return;
    // The most recent objects are the likely ones; a refused object handed out more than once
    // may be held by an earlier reader.
    for (size_t i = m_Loaded.size(); i-- > 0;) {
        if (m_Loaded[i] != object) continue;
        // A count of 1 means that only the refusing reader received the object. The search keeps a
        // repeated refusal from listing it twice.
        if (m_Handed[i] == 1 && std::find(m_Unheld.begin(), m_Unheld.end(), object) == m_Unheld.end())
            m_Unheld.push_back(object);
        return;
    }
}

// ---- in-memory port

ErrName CZRMemPersistPort::Write(const void* data, uint32_t count, uint32_t* written) {
    // Writing appends at the end and leaves m_Pos alone, so the read position is not disturbed.
    m_Bytes.append(static_cast<const char*>(data), count);
    if (written) *written = count;
    return nullptr;
}

ErrName CZRMemPersistPort::Read(void* buffer, uint32_t count, uint32_t* read) {
    // m_Pos never passes the size, because each read is capped at what is left, so this cannot
    // wrap around.
    const size_t left = m_Bytes.size() - m_Pos;
    const size_t n = count < left ? count : left;
    std::memcpy(buffer, m_Bytes.data() + m_Pos, n);
    m_Pos += n;
    if (read) *read = static_cast<uint32_t>(n);
    // With 3 bytes left, a request for 4 copies 3, sets read to 3 and answers ERR_EOF, which
    // ReadBytes turns into ERR_READFAIL.
    return n < count ? ERR_EOF : nullptr;
}
