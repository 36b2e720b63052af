/*
 * Keeps an ini file in memory as sections and keys that can be looked up by name, edited and
 * written back in order. Each record sits in a doubly linked list, which holds the file order and
 * is what frees it, and named records are also chained into a hash table for lookup. Reading pulls
 * chunks from a source, splits them into lines and appends records; writing walks the lists. Any
 * change to a record has to keep list and table in step, and a record must leave its table before
 * its memory is freed. The shared loader at the end keeps parsed files for several readers behind
 * one mutex.
 */
#include "engine/core/hash_ini.h"

#include "engine/core/link_field.h"
#include "engine/core/memory.h"
#include "engine/core/shared_ini.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Line ends do not count as blanks; SplitLine has already cut them off when it trims.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Needs from <= to <= s.size(). A range of nothing but blanks closes up from the left and gives an
// empty string.
std::string Trim(const std::string& s, size_t from, size_t to) {
    while (from < to && IsBlank(s[from])) ++from;
    while (to > from && IsBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// One leading decimal number with optional sign, as the colour and point readers take it.
// Wraps like 32-bit arithmetic instead of overflowing.
int32_t LeadingNumber(const char*& p) {
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<uint32_t>(*p++ - '0');
    // Negating in unsigned arithmetic avoids signed overflow: for "-5", 0u - 5 is 0xFFFFFFFB,
    // which becomes -5.
    return static_cast<int32_t>(negative ? 0u - v : v);
}

// Moves p behind the next ",". False when there is none.
bool SkipToComma(const char*& p) {
    while (*p && *p != ',') ++p;
    // p stays on the terminator, so a value such as "10,20" fails at the second comma a colour
    // needs.
    if (!*p) return false;
    ++p;
    return true;
}

} // namespace

namespace {

// What the tables compare: a section probe is laid out like a section record's key field (the
// name pointer), a key probe like a key record's (section pointer, name pointer). With `exact`
// set only that very record compares equal, so one of several equally named records can be
// taken out.
struct TSectionProbe {
    // Has to stay the first member, because SectionHash reads the name pointer from the very start
    // of the probe.
    const char* name;
    const TIniSection* exact;
};
struct TKeyProbe {
    const TIniSection* section;
    const char* name;
    const TIniKey* exact;
};

constexpr size_t kSectionKey = offsetof(TIniSection, name);
constexpr size_t kKeyKey = offsetof(TIniKey, section);
// KeyHash and KeyCompare step from the section pointer to the name with the probe's offset, even
// when they are looking at a record. Both layouts therefore need the same distance between the two
// fields.
static_assert(offsetof(TKeyProbe, name) == offsetof(TIniKey, name) - kKeyKey, "key probe layout");

const char* LoadNamePointer(const void* at) {
    const char* p;
    // Copies the pointer's bytes because the table hands over an untyped address, which may lie in
    // a probe or inside a record.
    std::memcpy(&p, at, sizeof p);
    return p;
}

uint32_t SectionHash(const void* key, uint32_t buckets) { return CHashIni::TextValue(LoadNamePointer(key)) % buckets; }

int SectionCompare(const void* key, const void* itemKey) {
    auto* probe = static_cast<const TSectionProbe*>(key);
    // itemKey is the address of the record's name field, so comparing addresses picks out one
    // record among several of the same name.
    if (probe->exact) return itemKey == &probe->exact->name ? 0 : 1;
    return StrCompareNoCase(probe->name, LoadNamePointer(itemKey));
}

uint32_t KeyHash(const void* key, uint32_t buckets) {
    const TIniSection* section;
    std::memcpy(&section, key, sizeof section);
    const char* name = LoadNamePointer(static_cast<const char*>(key) + offsetof(TKeyProbe, name));
    // Hashes the section's name and not its address, so a key can be found through a temporary
    // section that carries nothing but a name. Adding the two values puts equal pairs in the same
    // bucket.
    return (CHashIni::TextValue(section->name) + CHashIni::TextValue(name)) % buckets;
}

int KeyCompare(const void* key, const void* itemKey) {
    auto* probe = static_cast<const TKeyProbe*>(key);
    if (probe->exact) return itemKey == &probe->exact->section ? 0 : 1;
    const TIniSection* section;
    std::memcpy(&section, itemKey, sizeof section);
    const char* name = LoadNamePointer(static_cast<const char*>(itemKey) + offsetof(TKeyProbe, name));
    if (StrCompareNoCase(probe->name, name) != 0) return 1;
    // Sections are compared by name too: when a file repeats a section, the keys of all its parts
    // answer to the same lookup.
    return StrCompareNoCase(probe->section->name, section->name);
}

// Copies the texts one after another behind a record; answers where the first one starts.
char* PutTexts(void* record, size_t fields, std::initializer_list<const char*> texts) {
    // The block must have been allocated with room for the fields plus TextBytes of the same list.
    // For "ab", "c" and "" that is 3 + 2 + 1 = 6 bytes, with the texts starting at 0, 3 and 5.
    char* start = static_cast<char*>(record) + fields;
    char* at = start;
    for (const char* t : texts) {
        size_t n = std::strlen(t) + 1;
        std::memcpy(at, t, n);
        at += n;
    }
    return start;
}

size_t TextBytes(std::initializer_list<const char*> texts) {
    size_t n = 0;
    for (const char* t : texts) n += std::strlen(t) + 1;
    return n;
}

// Relies on another text following directly, so it may be used only as often as PutTexts stored a
// further text.
const char* TextAfter(const char* text) { return text + std::strlen(text) + 1; }

} // namespace

// The texts of a section lie in the order name, comment; those of a key in the order name, value,
// comment. NewSection, NewKey and SetString must store them in that order, since the accessors
// find each text by skipping those before it.
const char* TIniSection::Comment() const { return TextAfter(name); }
const char* TIniKey::Value() const { return TextAfter(name); }
const char* TIniKey::Comment() const { return TextAfter(Value()); }

// The pool is deleted later only if the caller supplied one and gave it away, not when the memory
// manager stands in. A bucket count of 0 becomes 1 because the hash functions divide by it.
CHashIni::CHashIni(uint32_t sectionBuckets, uint32_t keyBuckets, CPtrPool* pool, bool ownsPool)
    : m_Pool(pool ? pool : GetMemoryManager()), m_OwnsPool(pool && ownsPool),
      m_Sections(sectionBuckets ? sectionBuckets : 1, SectionHash, SectionCompare, nullptr, offsetof(TIniSection, hashLink),
                 kSectionKey),
      m_Keys(keyBuckets ? keyBuckets : 1, KeyHash, KeyCompare, nullptr, offsetof(TIniKey, hashLink), kKeyKey) {}

CHashIni::~CHashIni() {
    // Records go back to the pool here, so this has to happen before the pool itself is deleted.
    Clear();
    if (m_OwnsPool) delete m_Pool;
}

// Adds up the running 32-bit word after each character, then keeps shifting until the word is
// empty, which takes at most four more rounds. For "A" the word runs 0x41, 0x4100, 0x410000,
// 0x41000000, 0 and the sum is 0x41414141. Letters are folded first because the tables compare
// names without regard to case, and names that compare equal must share a bucket.
uint32_t CHashIni::TextValue(const char* text) {
    uint32_t w = 0, sum = 0;
    for (; *text; ++text) {
        // Bytes count as signed whatever the compiler's char is, so the buckets agree everywhere.
        int32_t c = static_cast<int8_t>(FoldUpper(*text));
        w = w * 256u + static_cast<uint32_t>(c);
        sum += w;
    }
    while (w != 0) {
        w *= 256u;
        sum += w;
    }
    return sum;
}

// Leaves the section's list pointers and the key table as they are. The caller must have taken
// these keys out of the table already and must drop or free the section afterwards.
void CHashIni::FreeKeys(TIniSection* section) {
    for (TIniKey* k = section->firstKey; k;) {
        // The link lives inside the record, so it is read before the record is freed.
        TIniKey* next = k->next;
        m_Pool->Free(k);
        k = next;
    }
}

void CHashIni::Clear() {
    // The tables own nothing: empty them, then give every record back through the lists.
    m_Sections.Clear();
    m_Keys.Clear();
    for (TIniSection* s = m_First; s;) {
        TIniSection* next = s->next;
        FreeKeys(s);
        m_Pool->Free(s);
        s = next;
    }
    m_First = m_Last = nullptr;
}

TIniSection* CHashIni::FindSection(const char* name) const {
    if (!name) return nullptr;
    TSectionProbe probe{name, nullptr};
    return static_cast<TIniSection*>(m_Sections.Find(&probe));
}

void CHashIni::UnlinkSectionHash(TIniSection* section) {
    // Setting exact removes this very record; by name alone, a different section of the same name
    // could be detached.
    TSectionProbe probe{section->name, section};
    m_Sections.Detach(&probe, nullptr);
}

void CHashIni::UnlinkKeyHash(TIniKey* key) {
    // Nameless records, which hold comment lines, were not put into the table by NewKey, so there
    // is nothing to detach.
    if (!*key->name) return;
    TKeyProbe probe{key->section, key->name, key};
    m_Keys.Detach(&probe, nullptr);
}

// Appends when before is null, otherwise links the section in front of it; before must belong to
// this object. Neither text may be null. Existing sections of the same name are not looked for, so
// duplicates are possible.
TIniSection* CHashIni::NewSection(const char* name, const char* comment, TIniSection* before) {
    // Record and texts share one block, so a single Free releases both.
    void* block = m_Pool->Alloc(sizeof(TIniSection) + TextBytes({name, comment}));
    if (!block) return nullptr;
    auto* s = new (block) TIniSection{};
    s->name = PutTexts(s, sizeof(TIniSection), {name, comment});
    if (before) {
        s->next = before;
        s->prev = before->prev;
        if (before->prev) before->prev->next = s;
        else m_First = s;
        before->prev = s;
    } else {
        s->prev = m_Last;
        if (m_Last) m_Last->next = s;
        else m_First = s;
        m_Last = s;
    }
    // New records go to the head of their bucket: of equal names, the one added last is found.
    m_Sections.Insert(s);
    return s;
}

TIniSection* CHashIni::AddSection(const char* name, TIniSection* before) {
    return name ? NewSection(name, "", before) : nullptr;
}

ErrName CHashIni::DeleteSection(const char* name) {
    TIniSection* s = FindSection(name);
    if (!s) return ERR_NOTFOUND;
    // Detaching a key hashes its name and its section's name, so this must run while the keys and
    // the section are all still allocated.
    for (TIniKey* k = s->firstKey; k; k = k->next) UnlinkKeyHash(k);
    FreeKeys(s);
    UnlinkSectionHash(s);
    if (s->prev) s->prev->next = s->next;
    else m_First = s->next;
    if (s->next) s->next->prev = s->prev;
    else m_Last = s->prev;
    m_Pool->Free(s);
    return nullptr;
}

TIniKey* CHashIni::NewKey(TIniSection* section, const char* name, const char* value, const char* comment,
                          TIniKey* before) {
    // Missing texts become empty ones, because the accessors count on all three being stored.
    name = name ? name : "";
    value = value ? value : "";
    comment = comment ? comment : "";
    void* block = m_Pool->Alloc(sizeof(TIniKey) + TextBytes({name, value, comment}));
    if (!block) return nullptr;
    auto* k = new (block) TIniKey{};
    k->section = section;
    k->name = PutTexts(k, sizeof(TIniKey), {name, value, comment});
    if (before) {
        k->next = before;
        k->prev = before->prev;
        if (before->prev) before->prev->next = k;
        else section->firstKey = k;
        before->prev = k;
    } else {
        k->prev = section->lastKey;
        if (section->lastKey) section->lastKey->next = k;
        else section->firstKey = k;
        section->lastKey = k;
    }
    // Nameless records live in the list alone; FindKey refuses an empty name to match.
    if (*k->name) m_Keys.Insert(k);
    return k;
}

TIniKey* CHashIni::FindKey(const char* section, const char* key) const {
    if (!section || !key || !*key) return nullptr;
    TIniSection named{};
    named.name = section;
    TKeyProbe probe{&named, key, nullptr};
    return static_cast<TIniKey*>(m_Keys.Find(&probe));
}

TIniKey* CHashIni::FindKeyInSection(const TIniSection* section, const char* key) const {
    if (!section || !key) return nullptr;
    // Walks backwards, so of several equal names in this section the one furthest down is
    // returned. An empty name finds nothing.
    for (TIniKey* k = section->lastKey; k; k = k->prev)
        if (*k->name && StrCompareNoCase(k->name, key) == 0) return k;
    return nullptr;
}

const char* CHashIni::GetValue(const char* section, const char* key) const {
    TIniKey* k = FindKey(section, key);
    return k ? k->Value() : nullptr;
}

ErrName CHashIni::GetString(const char* section, const char* key, char* buffer, int length) const {
    // The length counts the terminator, and -1 means no limit, in which case the caller vouches
    // for the room.
    if (!buffer || length == 0 || length < -1) return ERR_UNKNOWN;
    const char* v = GetValue(section, key);
    if (!v) return ERR_NOTFOUND;
    size_t n = std::strlen(v);
    // With length 4 the value "hello" is cut to "hel" plus the terminator, and the call still
    // succeeds.
    if (length != -1 && n > static_cast<size_t>(length) - 1) n = static_cast<size_t>(length) - 1;
    std::memcpy(buffer, v, n);
    buffer[n] = 0;
    return nullptr;
}

// Takes a signed decimal number, or a hexadecimal one after a lower-case "0x": "-12" gives -12 and
// "0x1F" gives 31. An empty value reads as 0 without an error. If the key is missing, out is left
// untouched.
ErrName CHashIni::GetInt(const char* section, const char* key, int32_t* out) const {
    const char* p = GetValue(section, key);
    if (!p) return ERR_NOTFOUND;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t v = 0;
    ErrName err = nullptr;
    if (p[0] == '0' && p[1] == 'x') {
        for (p += 2; *p; ++p) {
            char c = *p;
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else break;
            v = v * 16u + d;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
    }
    // Values read from a file never end in blanks (the splitter trims them); a value set by a
    // caller may, and they are not part of the number.
    while (IsBlank(*p)) ++p;
    // Left-over text is an error, but the number read so far is still stored: "12abc" gives 12
    // together with ERR_INVALIDFORMAT.
    if (*p) err = ERR_INVALIDFORMAT;
    if (out) *out = static_cast<int32_t>(negative ? 0u - v : v);
    return err;
}

ErrName CHashIni::GetRGB(const char* section, const char* key, TIniRGB* out) const {
    const char* p = GetValue(section, key);
    if (!p) return ERR_NOTFOUND;
    // Parsed in place: a value of any length is read without a bounded work copy being overrun.
    int32_t r = LeadingNumber(p);
    // Whatever stands between a number and the next comma is skipped, and a missing comma fails
    // before out is written.
    if (!SkipToComma(p)) return ERR_INVALIDFORMAT;
    int32_t g = LeadingNumber(p);
    if (!SkipToComma(p)) return ERR_INVALIDFORMAT;
    int32_t b = LeadingNumber(p);
    if (out) {
        // Each part keeps its low eight bits, so 300 is stored as 44.
        out->red = static_cast<uint8_t>(r);
        out->green = static_cast<uint8_t>(g);
        out->blue = static_cast<uint8_t>(b);
        out->zero = 0;
    }
    return nullptr;
}

ErrName CHashIni::GetPoint(const char* section, const char* key, int16_t* x, int16_t* y) const {
    const char* p = GetValue(section, key);
    if (!p) return ERR_NOTFOUND;
    int32_t vx = LeadingNumber(p);
    if (!SkipToComma(p)) return ERR_INVALIDFORMAT;
    int32_t vy = LeadingNumber(p);
    // Keeps the low sixteen bits: 70000 becomes 4464. Both numbers are parsed before either is
    // stored, so a failed call changes neither.
    if (x) *x = static_cast<int16_t>(vx);
    if (y) *y = static_cast<int16_t>(vy);
    return nullptr;
}

ErrName CHashIni::SetString(const char* section, const char* key, const char* value) {
    if (!section || !key) return ERR_BADPARAMS;
    value = value ? value : "";
    if (TIniKey* old = FindKey(section, key)) {
        // A record holds its texts, so a new value is a new record in the old one's place: the
        // same neighbours, the same comment and the same place in its bucket.
        std::string comment = old->Comment();
        void* block = m_Pool->Alloc(sizeof(TIniKey) + TextBytes({old->name, value, comment.c_str()}));
        if (!block) return ERR_NOTENOUGHMEMORY;
        // Copying the whole record takes over the section, both list neighbours and the hash link,
        // so only the pointers that lead to the old record remain to be changed.
        auto* k = new (block) TIniKey(*old);
        // The name must be set anew, because the copied pointer still leads into the old block.
        k->name = PutTexts(k, sizeof(TIniKey), {old->name, value, comment.c_str()});
        void** link = nullptr;
        TKeyProbe probe{old->section, old->name, old};
        // Asks for the link that points at the old record, so the bucket chain can be redirected
        // without removing and inserting again. That would move the key to the head of its bucket
        // and change which of several equal names is found.
        m_Keys.Find(&probe, &link);
        if (link) StoreLink(link, 0, k);
        TIniSection* s = old->section;
        if (old->prev) old->prev->next = k;
        else s->firstKey = k;
        if (old->next) old->next->prev = k;
        else s->lastKey = k;
        // Freed last: value may point into the old record, for instance when it came from
        // GetValue, and the texts have been copied by now. Pointers obtained earlier from this key
        // end here.
        m_Pool->Free(old);
        return nullptr;
    }
    TIniSection* s = FindSection(section);
    if (!s) s = AddSection(section);
    if (!s || !NewKey(s, key, value, nullptr, nullptr)) return ERR_NOTENOUGHMEMORY;
    return nullptr;
}

ErrName CHashIni::SetInt(const char* section, const char* key, int32_t value) {
    // The longest text, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return SetString(section, key, text);
}

// Adds a new record each time, even if the key exists already. A null or empty key makes a comment
// line. If before is null or not found in the section, the record goes to the end.
ErrName CHashIni::SetComment(const char* section, const char* key, const char* value, const char* comment,
                             const char* before) {
    if (!section) return ERR_BADPARAMS;
    TIniSection* s = FindSection(section);
    if (!s) s = AddSection(section);
    if (!s || !NewKey(s, key, value, comment, FindKeyInSection(s, before))) return ERR_NOTENOUGHMEMORY;
    return nullptr;
}

// ---- reading

bool CHashIni::Refill() {
    if (m_SourceDone) return false;
    m_ChunkBytes = (*m_Source)(m_Chunk.get(), kChunkSize);
    m_ChunkPos = 0;
    // An empty chunk is taken as the end for good; the source is not asked again.
    if (m_ChunkBytes == 0) m_SourceDone = true;
    return m_ChunkBytes != 0;
}

int CHashIni::PeekChar() {
    if (m_ChunkPos >= m_ChunkBytes && !Refill()) return -1;
    // Going through unsigned char keeps a 0xFF byte at 255, apart from the -1 that signals the
    // end.
    return static_cast<unsigned char>(m_Chunk[m_ChunkPos]);
}

int CHashIni::NextChar() {
    int c = PeekChar();
    if (c >= 0) ++m_ChunkPos;
    return c;
}

// Splits one line into trimmed key and value and an untrimmed comment. "speed = 10 ; max=20" gives
// "speed", "10" and " max=20". False means the input has ended; a last line without a line end is
// still delivered. Runs of line ends are skipped first, so empty lines do not show up.
bool CHashIni::SplitLine(std::string& key, std::string& value, std::string& comment) {
    key.clear();
    value.clear();
    comment.clear();
    int c;
    while ((c = PeekChar()) == '\r' || c == '\n') NextChar();
    if (c < 0) return false;
    std::string line;
    while ((c = PeekChar()) >= 0 && c != '\r' && c != '\n') line.push_back(static_cast<char>(NextChar()));
    // Records hold terminated texts: a zero byte ends the line's text, the rest is ignored.
    line.resize(std::strlen(line.c_str()));
    size_t semi = line.find(';');
    size_t end = line.size();
    if (semi != std::string::npos) {
        comment = line.substr(semi + 1);
        end = semi;
    }
    size_t eq = line.find('=');
    // An "=" behind the semicolon belongs to the comment and does not split the line.
    if (eq != std::string::npos && eq < end) {
        key = Trim(line, 0, eq);
        value = Trim(line, eq + 1, end);
    } else {
        // Without "=" the whole text is the key; section headers reach Parse this way.
        key = Trim(line, 0, end);
    }
    return true;
}

void CHashIni::Parse(const ChunkSource& source) {
    // Earlier contents go first, so reading replaces and does not merge.
    Clear();
    // Borrowed for the length of this call and reset at the end, because the source belongs to the
    // caller.
    m_Source = &source;
    m_Chunk = std::make_unique<char[]>(kChunkSize);
    m_ChunkBytes = m_ChunkPos = 0;
    m_SourceDone = false;

    std::string key, value, comment;
    TIniSection* current = nullptr;
    while (SplitLine(key, value, comment)) {
        if (key.size() >= 2 && key.front() == '[' && key.back() == ']') {
            // A section the pool has no room for takes its keys with it.
            current = NewSection(key.substr(1, key.size() - 2).c_str(), comment.c_str(), nullptr);
            continue;
        }
        if (!current) continue;  // text before the first section is ignored
        // Drops lines of blanks; a line with just a comment is kept as a nameless record, so it
        // survives writing.
        if (key.empty() && comment.empty()) continue;
        NewKey(current, key.c_str(), value.c_str(), comment.c_str(), nullptr);
    }

    m_Chunk.reset();
    m_Source = nullptr;
}

void CHashIni::ReadText(const char* text, size_t size) {
    size_t pos = 0;
    ChunkSource source = [&](char* buffer, size_t n) {
        // Hands out what is left or the chunk size, whichever is smaller; at the end that is 0,
        // which stops the parser.
        size_t take = size - pos < n ? size - pos : n;
        if (take) std::memcpy(buffer, text + pos, take);
        pos += take;
        return take;
    };
    Parse(source);
}

// A read error does not discard what was parsed before it: the object then holds the first part of
// the file and the error is returned.
ErrName CHashIni::Read(CFile* file) {
    if (!file) return ERR_BADPARAMS;
    ErrName readErr = nullptr;
    bool atEnd = false;
    ChunkSource source = [&](char* buffer, size_t n) -> size_t {
        // Once the end or an error has been seen, the file is not read again.
        if (readErr || atEnd) return 0;
        uint32_t got = 0;
        ErrName err = file->Read(buffer, static_cast<uint32_t>(n), &got);
        if (got > n) got = 0;  // a file kind that over-reports is not trusted
        if (err == ERR_EOF) atEnd = true;  // the normal end; its bytes still count
        else if (err) {
            readErr = err;
            return 0;
        }
        return got;
    };
    Parse(source);
    return readErr;
}

ErrName CHashIni::Load(const char* fileName) {
    if (!fileName) return ERR_BADPARAMS;
    ErrName err = nullptr;
    // If opening fails, the present contents stay, because they are cleared only once parsing
    // starts.
    std::unique_ptr<CFile> file = FileOpen(fileName, FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, &err);
    if (!file) return err ? err : ERR_FILE;
    return Read(file.get());
}

// ---- writing

ErrName CHashIni::WriteAll(CFile* file, const std::string& text) {
    if (!file) return ERR_BADPARAMS;
    // The file takes a 32-bit count, so a longer text is refused before the cast could cut it
    // short.
    if (text.size() > UINT32_MAX) return ERR_WRITEFAIL;
    return file->Write(text.data(), static_cast<uint32_t>(text.size()));
}

ErrName CHashIni::Write(CFile* file) { return WriteAll(file, WriteText()); }

ErrName CHashIni::Save(const char* fileName) {
    if (!fileName) return ERR_BADPARAMS;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file =
        FileOpen(fileName, FILE_WRITE | FILE_CREATE | FILE_REPLACE | FILE_SEQUENTIAL, &err);
    if (!file) return err ? err : ERR_FILE;
    return Write(file.get());
}

// Writes a neighbouring ".tmp" file first and moves it over the target only when Save has
// succeeded, so a failed write leaves the target as it was. Save has released its file object by
// the time the commit runs.
ErrName CHashIni::SaveReplacing(const char* fileName) {
    if (!fileName) return ERR_BADPARAMS;
    const std::string temp = std::string(fileName) + ".tmp";
    if (ErrName err = Save(temp.c_str())) {
        if (FileExists(temp.c_str())) FileDelete(temp.c_str());
        return err;
    }
    return FileCommitReplacing(temp.c_str(), fileName);
}

std::string CHashIni::WriteText() const {
    std::string out;
    for (const TIniSection* s = m_First; s; s = s->next) {
        out += '[';
        out += s->name;
        out += ']';
        if (*s->Comment()) {
            out += " ;";
            out += s->Comment();
        }
        out += "\r\n";
        for (const TIniKey* k = s->firstKey; k; k = k->next) {
            // A nameless record is a comment line and is written without the blank that precedes a
            // comment behind a key.
            if (!*k->name) {
                out += ';';
                out += k->Comment();
            } else {
                out += k->name;
                out += '=';
                out += k->Value();
                if (*k->Comment()) {
                    // The blank before the semicolon is trimmed off the value on reading, and the
                    // comment keeps its own spacing, so repeated loading and saving does not add
                    // blanks.
                    out += " ;";
                    out += k->Comment();
                }
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

// ---- files shared by readers (shared_ini.h)

namespace {

struct TSharedIni {
    std::string name;
    // The raw contents from which ini was parsed, kept to notice when the file has changed.
    std::string bytes;
    std::shared_ptr<const CHashIni> ini;
};

// At most this many files are kept; the one asked for least recently goes first.
constexpr size_t kMaxSharedInis = 8;
std::mutex g_SharedInisLock;

// Never deleted: readers that run at exit may still ask.
std::vector<TSharedIni>& SharedInis() {
    static auto* kept = new std::vector<TSharedIni>();
    return *kept;
}

std::shared_ptr<const CHashIni> ParseShared(const std::string& bytes) {
    // Filled here while nobody else has it, then handed out as const, so readers can share one
    // object.
    auto ini = std::make_shared<CHashIni>(32, 128);
    ini->ReadText(bytes.data(), bytes.size());
    return ini;
}

}  // namespace

// Reads the file on each call but parses it again only when its bytes differ from those kept.
// After a read error the result is not null: it holds what was read before the failure, with err
// set, so callers must check err as well.
std::shared_ptr<const CHashIni> LoadSharedIni(const char* fileName, ErrName* err) {
    ErrName ignored = nullptr;
    if (!err) err = &ignored;
    *err = nullptr;
    if (!fileName) {
        *err = ERR_BADPARAMS;
        return nullptr;
    }
    std::unique_ptr<CFile> file = FileOpen(fileName, FILE_READ | FILE_SHARE_READ | FILE_SHARE_WRITE, err);
    if (!file) {
        if (!*err) *err = ERR_FILE;
        return nullptr;
    }
    // The file's bytes as CHashIni::Read takes them: to the end, or up to a read error (the
    // bytes of the failing read dropped).
    std::string bytes;
    char buffer[16384];
    for (;;) {
        uint32_t got = 0;
        const ErrName readErr = file->Read(buffer, sizeof buffer, &got);
        if (got > sizeof buffer) got = 0;
        if (readErr && readErr != ERR_EOF) {
            *err = readErr;
            break;
        }
        bytes.append(buffer, got);
        // Stops on an empty read too, for files that reach their end without reporting ERR_EOF.
        if (readErr == ERR_EOF || got == 0) break;
    }
    // Closes the file before parsing or waiting for the lock.
    file.reset();
    // A partial result goes to this caller alone and does not replace a kept complete one.
    if (*err) return ParseShared(bytes);

    const std::string name = fileName;
    std::lock_guard<std::mutex> lock(g_SharedInisLock);
    std::vector<TSharedIni>& kept = SharedInis();
    for (size_t i = 0; i < kept.size(); ++i) {
        // Names are compared exactly, so two spellings of one path get separate entries.
        if (kept[i].name != name) continue;
        TSharedIni entry = std::move(kept[i]);
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
        if (entry.bytes != bytes) {
            // Readers of the former contents keep their object through their own shared pointer.
            // Parsing comes before the move below, which empties bytes.
            entry.ini = ParseShared(bytes);
            entry.bytes = std::move(bytes);
        }
        // Moving the entry to the back keeps the list ordered by last request, with the oldest at
        // the front.
        kept.push_back(std::move(entry));
        return kept.back().ini;
    }
    // With eight files kept, a ninth name pushes out the front entry; whoever still holds its ini
    // is unaffected.
    if (kept.size() >= kMaxSharedInis) kept.erase(kept.begin());
    kept.push_back({name, bytes, ParseShared(bytes)});
    return kept.back().ini;
}

void ForgetSharedInis() {
    std::lock_guard<std::mutex> lock(g_SharedInisLock);
    // Drops the kept references only. Objects still held by readers live on, and the next request
    // parses afresh.
    SharedInis().clear();
}
