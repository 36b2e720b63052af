// hash_ini.h -- INI files: sections of keys with values and comments, looked up by hash.
//
// A file is read into section and key records kept in file order; lookups go through two hash
// tables (sections by name, keys by section name + key name), ignoring the case of A to Z only.
// When a name occurs twice, the record added last is found. Writing reproduces the records in
// a fixed layout ("[name] ;comment", "key=value ;comment", ";comment", an empty line after each
// section, CR LF line ends), so comments survive a read-write round trip; text before the first
// section header does not.
//
// A line splits into key, value and comment: the comment is everything after the first ";" as it
// stands, the key and value are the trimmed parts before and after the first "=". A key with an
// empty name is a comment line: kept in its section's list, never in the key table.
// Lines are kept whole, however long they are.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/hash_table.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CFile;
class CPtrPool;

struct TIniKey;

// A section record: one block from the INI object's record pool holding these fields and,
// right behind them, the name and the comment as zero-terminated texts.
struct TIniSection {
    TIniSection* next;
    TIniSection* prev;
    TIniKey* firstKey;
    TIniKey* lastKey;
    const char* name;  // the section table's key: the name text behind the record
    void* hashLink;    // the section table's chain
    const char* Comment() const;
};

// A key record: one block holding these fields, then the name, value and comment texts.
struct TIniKey {
    TIniKey* next;
    TIniKey* prev;
    TIniSection* section;  // with `name`, the key table's key
    const char* name;      // empty: a comment line, kept in its section only
    void* hashLink;        // the key table's chain
    const char* Value() const;
    const char* Comment() const;
};

// Colour record as INI colours are stored: blue, green, red, 0.
struct TIniRGB {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t zero = 0;
};

class CHashIni {
public:
    // Callers use 32 and 128, or 100 and 1000 for large files. Bucket counts below 1 become 1.
    // Records come from `pool` (null: the memory manager); with `ownsPool` the object deletes
    // the pool when it is destroyed.
    CHashIni(uint32_t sectionBuckets, uint32_t keyBuckets, CPtrPool* pool = nullptr, bool ownsPool = false);
    virtual ~CHashIni();
    CHashIni(const CHashIni&) = delete;
    CHashIni& operator=(const CHashIni&) = delete;

    // Opens the file for reading (shared), parses it and closes it. Answers the open error, in
    // which case the content is unchanged.
    ErrName Load(const char* fileName);
    // Parses from an open file's current position to its end; previous content is discarded.
    // "BADPARAMS" for a null file. A read error ends the parse early and is answered.
    ErrName Read(CFile* file);
    // Parses text already in memory, exactly as Read would parse a file holding these bytes.
    void ReadText(const char* text, size_t size);

    // Creates or truncates the file and writes the whole object. Answers the open or write error.
    ErrName Save(const char* fileName);
    // Saves into "<fileName>.tmp" and puts that in the place of `fileName` in one step
    // (FileCommitReplacing): a failure or a crash leaves the old file or the new one.
    ErrName SaveReplacing(const char* fileName);
    ErrName Write(CFile* file);
    // The bytes Write would write.
    std::string WriteText() const;

    void Clear();

    TIniSection* FindSection(const char* name) const;
    // A new empty section before `before`, or at the end when `before` is null; null when the
    // pool has no room for it.
    TIniSection* AddSection(const char* name, TIniSection* before = nullptr);
    ErrName DeleteSection(const char* name);

    // The value text or null.
    const char* GetValue(const char* section, const char* key) const;
    // length -1: no limit; otherwise at most length - 1 characters and a terminator.
    // "NOTFOUND"; the generic failure for a null buffer or a length of 0.
    ErrName GetString(const char* section, const char* key, char* buffer, int length) const;
    // Optional sign, then "0x" and hex digits or decimal digits. "NOTFOUND", or "INVALIDFORMAT"
    // with `out` holding the digits read so far, sign applied. An empty value gives 0.
    ErrName GetInt(const char* section, const char* key, int32_t* out) const;
    // "r, g, b" into blue, green, red, 0. "NOTFOUND", "INVALIDFORMAT" when a "," is missing.
    ErrName GetRGB(const char* section, const char* key, TIniRGB* out) const;
    // "x, y". The same errors as GetRGB.
    ErrName GetPoint(const char* section, const char* key, int16_t* x, int16_t* y) const;

    // Replaces the value of an existing key (position and comment stay), or adds the key at the
    // end of its section, adding the section at the end of the file when needed.
    ErrName SetString(const char* section, const char* key, const char* value);
    ErrName SetInt(const char* section, const char* key, int32_t value);
    // Always adds a new record, before the key named `before` or at the end of the section.
    // An empty key name makes a comment line (comment may be null: empty).
    ErrName SetComment(const char* section, const char* key, const char* value, const char* comment,
                       const char* before = nullptr);

    // Enumeration; every one accepts null and then answers null.
    TIniSection* GetFirstSection() const { return m_First; }
    static TIniKey* GetSectionFirstKey(const TIniSection* section) { return section ? section->firstKey : nullptr; }
    TIniKey* GetFirstKey(const char* section) const { return GetSectionFirstKey(FindSection(section)); }
    static TIniKey* GetNextKey(const TIniKey* key) { return key ? key->next : nullptr; }
    static TIniSection* GetNextKey(const TIniSection* section) { return section ? section->next : nullptr; }
    static const char* GetSectionName(const TIniSection* section) { return section ? section->name : nullptr; }
    static const char* GetKeyName(const TIniKey* key) { return key ? key->name : nullptr; }
    static const char* GetKeyValue(const TIniKey* key) { return key ? key->Value() : nullptr; }

    // The case-blind text value both hash tables are built on (a to z count as A to Z).
    static uint32_t TextValue(const char* text);

protected:
    // Splits the next line of the input; false when the input is exhausted. A derived reader
    // may change how lines are split by overriding it and reading with NextChar.
    virtual bool SplitLine(std::string& key, std::string& value, std::string& comment);
    // The next input character, or -1 at the end of the input.
    int NextChar();
    int PeekChar();

private:
    using ChunkSource = std::function<size_t(char* buffer, size_t size)>;
    void Parse(const ChunkSource& source);
    static ErrName WriteAll(CFile* file, const std::string& text);
    bool Refill();

    TIniKey* FindKey(const char* section, const char* key) const;
    TIniKey* FindKeyInSection(const TIniSection* section, const char* key) const;
    TIniSection* NewSection(const char* name, const char* comment, TIniSection* before);
    TIniKey* NewKey(TIniSection* section, const char* name, const char* value, const char* comment,
                    TIniKey* before);
    void FreeKeys(TIniSection* section);
    // Removes exactly this record from its table (others with the same name stay).
    void UnlinkSectionHash(TIniSection* section);
    void UnlinkKeyHash(TIniKey* key);

    CPtrPool* m_Pool;
    bool m_OwnsPool;
    CHashTable m_Sections;  // by name
    CHashTable m_Keys;      // by section name and key name
    TIniSection* m_First = nullptr;
    TIniSection* m_Last = nullptr;

    // Read state, alive only while parsing.
    static constexpr size_t kChunkSize = 4097;
    const ChunkSource* m_Source = nullptr;
    std::unique_ptr<char[]> m_Chunk;
    size_t m_ChunkBytes = 0;
    size_t m_ChunkPos = 0;
    bool m_SourceDone = false;
};
