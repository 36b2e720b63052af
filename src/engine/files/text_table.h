// text_table.h -- translation tables: every text the game shows, looked up by its source text.
//
// A translation file is XML with any root element; each "translationtableentry" element gives
// the key ("text"), its translation ("result", or another value attribute such as "sound" when
// the same files are read for other values) and an optional second key ("justtext") under
// which the same translation is stored. Element and attribute names compare without case;
// values carry the engine's backslash escapes. A missing or empty translation stores the key
// itself, so asking for such a key counts as found.
//
// Lookups never fail: a key without a translation is answered by itself, and a table with an
// export list (CTranslationTable) records it, so that translators get the list of what is
// missing. Texts are Windows-1252 bytes and keys compare exactly (case matters).
//
// Formatting (Translatef) knows only the numbered parameters "%d<n>" (an integer) and "%s<n>"
// (a text, itself translated) and "%%"; parameters can be player names, so nothing in a
// parameter or a translation is ever interpreted as a format beyond these. The caller's buffer
// size is always given and never overrun: a longer result is cut and stays terminated.
//
// Main thread only.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/hash_table.h"
#include "engine/files/xml_reader.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CFile;

// A translation file that names one key twice; its load is abandoned.
extern const char ERR_KEYTEXT_ALREADY_IN_TABLE[];  // "KeyTextIsAlreadyInTheTable"

// An attribute value as translation files spell it: the engine's backslash escapes, then high
// bytes and tabs as character references (the files have no encoding declaration), other control
// bytes as "?". Every writer of translation tables uses it, so its files read back unchanged.
std::string ExportAttributeText(const char* text);

// The export list: keys that were asked for and had no translation, each with the local date of
// its last request ("dd/mm/yyyy"). Reads its file (if any) when made and writes it, in key order,
// when destroyed; an empty file name binds to no file.
class CTranslationTable : public CXMLElementHandler {
public:
    explicit CTranslationTable(std::string fileName);
    ~CTranslationTable() override;
    CTranslationTable(const CTranslationTable&) = delete;
    CTranslationTable& operator=(const CTranslationTable&) = delete;

    // Enters the key (when absent) and sets its date to today.
    void Record(const char* key);
    // Writes the export file now (the destructor does the same). A write failure ends writing.
    ErrName Write() const;

    const std::string& GetFileName() const { return m_FileName; }
    const std::map<std::string, std::string>& GetEntries() const { return m_Entries; }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    std::string m_FileName;
    std::map<std::string, std::string> m_Entries;  // key -> date; byte order of the keys
};

// One parameter of Translatef: an integer (for "%d<n>") or a text (for "%s<n>").
struct TTextParam {
    TTextParam(int32_t value) : isText(false), number(value) {}  // NOLINT: implicit on purpose
    TTextParam(const char* value) : isText(true), text(value ? value : "") {}  // NOLINT
    TTextParam(const std::string& value) : isText(true), text(value.c_str()) {}  // NOLINT

    bool isText;
    int32_t number = 0;
    const char* text = "";
};

class CTextTable : public CXMLElementHandler {
public:
    // Status of the last operation.
    enum : int { STATUS_OK = 0, STATUS_BADPARAM = 2, STATUS_LOADFAILED = 3 };

    // An empty table without export list.
    CTextTable();
    // An empty table whose missing keys go to an export list bound to `exportFile`.
    static std::unique_ptr<CTextTable> CreateWithExport(const char* exportFile);
    // Writes the export list's file when there is one.
    ~CTextTable() override;
    CTextTable(const CTextTable&) = delete;
    CTextTable& operator=(const CTextTable&) = delete;

    // Adds the entries of a translation file, "result" being the value attribute. On failure
    // (the file's error, a parse error, a repeated key) the table is left empty and not loaded.
    ErrName LoadFile(const char* fileName);
    ErrName LoadFileWithAttribute(const char* fileName, const char* valueAttribute);
    // The same from an open file, read from its position to its end (chunks of 2048 bytes).
    ErrName LoadStream(CFile* file, const char* valueAttribute);
    // Removes every entry and clears the loaded flag.
    void Clear();

    // The translation of `key` under `context` (may be null or empty); see the file note. The
    // answer is `key` itself or a text owned by the table, valid until Clear or a failed load.
    const char* Translate(const char* key, const char* context = nullptr);
    // Translates the text held in `buffer` and writes the translation back when it fits in
    // `size` bytes with its terminator; otherwise the buffer is left as it was.
    char* TranslateInPlace(char* buffer, size_t size, const char* context = nullptr);
    // Translates `key` and substitutes the numbered parameters (1 = the first of `params`) into
    // `buffer` of `size` bytes. A "%" not followed by "%", "d" or "s" with a number from 1 to the
    // parameter count, or a parameter of the wrong kind, writes "Bad parameter at pos <n>" instead
    // (n: the position in the translation just behind what was read) and sets STATUS_BADPARAM.
    // A result that is itself a key is translated once more. Answers `buffer`.
    char* Translatef(char* buffer, size_t size, const char* key, const TTextParam* params, size_t count);
    char* Translatef(char* buffer, size_t size, const char* key, std::initializer_list<TTextParam> params = {}) {
        return Translatef(buffer, size, key, params.begin(), params.size());
    }

    bool IsLoaded() const { return m_Loaded; }
    int GetStatus() const { return m_Status; }
    size_t GetEntryCount() const { return m_Entries.Count(); }
    // The exact entry for `key`, or null (no fallback, nothing recorded).
    const char* Find(const char* key) const;
    // Every entry as (key, translation), in key order.
    std::vector<std::pair<std::string, std::string>> SortedEntries() const;
    CTranslationTable* GetExportList() const { return m_Export.get(); }

    void BeginElement(CXMLReader* reader, TXMLElement* element) override;
    void EndElement(CXMLReader* reader, TXMLElement* element) override;

private:
    struct TEntry;
    // Stores key -> value as a new entry; the caller has checked that the key is absent.
    bool Insert(const std::string& key, const std::string& value);
    const TEntry* FindEntry(const char* key) const;

    CHashTable m_Entries;
    bool m_Loaded = false;
    int m_Status = STATUS_OK;
    std::string m_ValueAttribute = "result";
    ErrName m_LoadError = nullptr;  // the first failure met during the current load
    std::unique_ptr<CTranslationTable> m_Export;
};
