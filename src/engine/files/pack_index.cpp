// pack_index.cpp -- checking and searching a pack directory.
#include "engine/files/pack_index.h"

#include "engine/core/le.h"

#include <cstring>

// Checks a pack directory in one pass and then searches its bytes in place. Build() rebuilds each
// full name from the one before it and keeps the raw bytes plus a full name for every hundredth
// entry. A search picks its start from those records in StartFor() and walks on with Next(), which
// relies on the cursor still holding the previous name. ReadEntry() does no bounds checks of its
// own, so it may only run on bytes that Build() accepted.
const char kPackMagic[kPackMagicSize] = {'J', 'Q', 'B', 'S', 'Y', 'S', ' ', 'P', 'a',
                                         'c', 'k', 'F', 'i', 'l', 'e', '\n', 0x1A, 0};

namespace {

constexpr size_t kEntryFixed = 2 + 8;  // L, P, offset, size
constexpr uint32_t kSparseStep = 100;
constexpr size_t kMaxKey = 255;

} // namespace

// Reads up to byte 39 without knowing the length, so the caller must have 40 bytes ready. The
// outputs stay unwritten when the magic is wrong.
ErrName ParsePackHeader(const uint8_t* header, uint32_t* count, uint32_t* dirSize) {
    // Compared as a zero-terminated text: the bytes up to and including the NUL.
    if (std::memcmp(header, kPackMagic, kPackMagicSize) != 0) return ERR_UNKNOWN;
    *count = LoadLE32(header + 32);
    *dirSize = LoadLE32(header + 36);
    return nullptr;
}

bool MakePackKey(const char* name, std::string* key) {
    key->clear();
    for (const char* p = name; *p; ++p) {
        if (key->size() >= kMaxKey) return false;
        char c = *p;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c == '/') c = '\\';
        key->push_back(c);
    }
    return true;
}

void CPackIndex::Clear() {
    m_dir.clear();
    m_count = 0;
    m_sparse.clear();
}

// Works on locals and fills the members only after the last check, so a failure at any entry
// leaves the index empty.
ErrName CPackIndex::Build(std::vector<uint8_t> dir, uint32_t headerCount, uint64_t packSize) {
    Clear();
    const size_t size = dir.size();
    std::string prev, name;
    size_t pos = 0;
    uint32_t n = 0;
    std::vector<SparseRecord> sparse;
    while (pos < size && (headerCount == 0 || n < headerCount)) {
        const uint8_t l = dir[pos];
        if (l == 0) break;
        if (size - pos < kEntryFixed) return ERR_INVALIDFORMAT;
        const uint8_t p = dir[pos + 1];
        // `prev` is empty at the first entry, so P must be 0 there.
        if (p > l || p > prev.size()) return ERR_INVALIDFORMAT;
        const size_t rest = static_cast<size_t>(l - p);
        if (size - pos < kEntryFixed + rest) return ERR_INVALIDFORMAT;
        name.assign(prev, 0, p);
        name.append(reinterpret_cast<const char*>(&dir[pos + 2]), rest);
        if (name.find('\0') != std::string::npos) return ERR_INVALIDFORMAT;
        // Strict order also refuses duplicates. The halving search and the early stop in Lookup()
        // depend on it.
        if (n > 0 && !(prev < name)) return ERR_INVALIDFORMAT;
        // Held in 64 bits so the sum below cannot wrap: 2 + 0xFFFFFFFF would be 1 in 32 bits and
        // pass.
        const uint64_t offset = LoadLE32(&dir[pos + 2 + rest]);
        const uint64_t length = LoadLE32(&dir[pos + 6 + rest]);
        if (offset + length > packSize) return ERR_INVALIDFORMAT;
        if (n % kSparseStep == 0) sparse.push_back({n, pos, name});
        prev.swap(name);
        pos += kEntryFixed + rest;
        ++n;
    }
    if (headerCount != 0 && n < headerCount) return ERR_INVALIDFORMAT;
    // Records for entries 0, 100, ... only as far as whole hundreds reach.
    sparse.resize(n / kSparseStep);
    m_dir = std::move(dir);
    m_count = n;
    m_sparse = std::move(sparse);
    return nullptr;
}

ErrName CPackIndex::BuildFromImage(const uint8_t* data, size_t size) {
    Clear();
    if (size < kPackHeaderSize) return ERR_EOF;
    uint32_t count = 0, dirSize = 0;
    if (ErrName err = ParsePackHeader(data, &count, &dirSize)) return err;
    // Subtracting is sound because the size was checked first; adding the header size to dirSize
    // could wrap where size_t has 32 bits.
    if (dirSize > size - kPackHeaderSize) return ERR_EOF;
    std::vector<uint8_t> dir(data + kPackHeaderSize, data + kPackHeaderSize + dirSize);
    return Build(std::move(dir), count, size);
}

// On entry the name must be the previous entry's or this entry's own, since its first P bytes are
// kept. From "DATA\SUB\B.TXT" with P = 9, "DATA\SUB\" stays and "C.TXT" is appended.
void CPackIndex::ReadEntry(Cursor* at) const {
    const uint8_t* e = &m_dir[at->pos];
    const size_t l = e[0], p = e[1];
    at->name.resize(p);
    at->name.append(reinterpret_cast<const char*>(e + 2), l - p);
    at->offset = LoadLE32(e + 2 + (l - p));
    at->size = LoadLE32(e + 6 + (l - p));
}

// Ends by count, not by bytes, because the directory may go on behind the last counted entry. The
// cursor is unchanged on false.
bool CPackIndex::Next(Cursor* at) const {
    if (at->ordinal + 1 >= m_count) return false;
    const uint8_t* e = &m_dir[at->pos];
    at->pos += kEntryFixed + (e[0] - e[1]);
    ++at->ordinal;
    ReadEntry(at);
    return true;
}

bool CPackIndex::StartFor(const std::string& key, Cursor* at) const {
    if (m_count == 0) return false;
    // Halving search for the last record whose name is not greater than the key.
    size_t lo = 0, hi = m_sparse.size();
    // Records before lo are not greater than the key, those from hi on are greater; so lo - 1 is
    // the wanted one.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (m_sparse[mid].name <= key) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) {
        at->ordinal = 0;
        at->pos = 0;
        at->name.clear();
    } else {
        const SparseRecord& r = m_sparse[lo - 1];
        at->ordinal = r.ordinal;
        at->pos = r.pos;
        // The record's name is the entry's full name; its shared prefix comes from there.
        at->name = r.name;
    }
    ReadEntry(at);
    return true;
}

bool CPackIndex::Lookup(const std::string& key, uint32_t* offset, uint32_t* size) const {
    Cursor at;
    if (!StartFor(key, &at)) return false;
    for (;;) {
        const int c = at.name.compare(key);
        if (c == 0) {
            *offset = at.offset;
            *size = at.size;
            return true;
        }
        if (c > 0 || !Next(&at)) return false;
    }
}

// Matches plain text, not path parts: "DATA\SUB" would also find "DATA\SUBWAY.TXT". The cursor may
// have moved even when the answer is false.
bool CPackIndex::FindPrefix(const std::string& key, Cursor* at) const {
    if (!StartFor(key, at)) return false;
    // Names are sorted, so those beginning with the key follow the first name not below it.
    while (at->name < key)
        if (!Next(at)) return false;
    return at->name.compare(0, key.size(), key) == 0;
}
