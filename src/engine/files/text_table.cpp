#include "engine/files/text_table.h"

#include "engine/core/cp1252.h"
#include "engine/core/memory.h"
#include "engine/core/random.h"
#include "engine/core/text.h"
#include "engine/files/mounts.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

const char ERR_KEYTEXT_ALREADY_IN_TABLE[] = "KeyTextIsAlreadyInTheTable";

namespace {

const char kEntryElement[] = "translationtableentry";
const char kTableElement[] = "translationtable";

// Tables range from a few dozen entries (a conversation's file) to some thousands (the game's
// main table); chains stay short at that size without a table per file costing much.
constexpr uint32_t kBucketCount = 1021;
constexpr size_t kLoadChunk = 2048;
constexpr size_t kExportChunk = 4096;

std::string TodayText() {
    int16_t year = 0, month = 0, day = 0;
    GetLocalDate(&year, &month, &day);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%d", day, month, year + 1900);
    return text;
}

} // namespace

// An attribute value as the export file spells it: the engine's backslash escapes first, then
// what XML itself cannot carry raw in a document without an encoding declaration. High bytes
// become character references, so that the file reads back as the same Windows-1252 text; a tab
// too, because a raw one would come back as a blank. Other control bytes cannot appear in XML at
// all and are written as "?".
std::string ExportAttributeText(const char* text) {
    std::string escaped = EscapeXMLText(text);
    std::string out;
    out.reserve(escaped.size());
    for (char ch : escaped) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == '\t') {
            const uint32_t cp = Cp1252ToCodePoint(c);
            if (cp == 0) {
                out += '?';
            } else {
                char ref[16];
                std::snprintf(ref, sizeof ref, "&#%u;", static_cast<unsigned>(cp));
                out += ref;
            }
        } else if (c < 0x20) {
            out += '?';
        } else {
            out += ch;
        }
    }
    return out;
}

// ---- export list

CTranslationTable::CTranslationTable(std::string fileName) : m_FileName(std::move(fileName)) {
    if (m_FileName.empty() || !FileExists(m_FileName.c_str())) return;
    // What a damaged export file held up to the damage is kept; the rest is found again in play.
    CXMLReader reader(this);
    reader.ParseFile(m_FileName.c_str(), kExportChunk);
}

CTranslationTable::~CTranslationTable() { Write(); }

void CTranslationTable::Record(const char* key) {
    if (!key) return;
    m_Entries[key] = TodayText();
}

ErrName CTranslationTable::Write() const {
    if (m_FileName.empty()) return nullptr;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file =
        FileOpen(m_FileName.c_str(), FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
    if (!file) return err ? err : ERR_FILE;
    auto put = [&](const std::string& line) -> ErrName {
        return file->Write(line.data(), static_cast<uint32_t>(line.size()));
    };
    if ((err = put(std::string("\t<") + kTableElement + ">\r\n"))) return err;
    for (const auto& [key, date] : m_Entries) {
        std::string entry = std::string("\t\t<") + kEntryElement + "\r\n";
        entry += "\t\t\tdate=\"" + ExportAttributeText(date.c_str()) + "\"\r\n";
        entry += "\t\t\ttext=\"" + ExportAttributeText(key.c_str()) + "\"/>\r\n";
        if (entry.size() > UINT32_MAX) return ERR_WRITEFAIL;
        if ((err = put(entry))) return err;
    }
    return put(std::string("\t</") + kTableElement + ">\r\n");
}

void CTranslationTable::BeginElement(CXMLReader*, TXMLElement* e) {
    if (StrCompareNoCase(e->name, kEntryElement) != 0) return;
    const char* key = FindXMLAttribute(e, "text");
    if (!key) return;
    const char* date = FindXMLAttribute(e, "date");
    m_Entries[UnescapeXMLText(key)] = UnescapeXMLText(date ? date : "");
}

void CTranslationTable::EndElement(CXMLReader*, TXMLElement*) {}

// ---- text table

// One allocation per entry: the record, then the key and the value texts, both terminated.
struct CTextTable::TEntry {
    void* link;
    const char* key;
    const char* value;
};

namespace {

uint32_t HashKey(const void* key, uint32_t bucketCount) {
    return StrHash(*static_cast<const char* const*>(key), bucketCount);
}

int CompareKey(const void* key, const void* itemKey) {
    return StrCompare(*static_cast<const char* const*>(key), *static_cast<const char* const*>(itemKey));
}

void FreeEntry(void* item, void*) { GetMemoryManager()->Free(item); }

} // namespace

CTextTable::CTextTable()
    : m_Entries(kBucketCount, &HashKey, &CompareKey, &FreeEntry, offsetof(TEntry, link), offsetof(TEntry, key)) {}

std::unique_ptr<CTextTable> CTextTable::CreateWithExport(const char* exportFile) {
    auto table = std::make_unique<CTextTable>();
    table->m_Export = std::make_unique<CTranslationTable>(exportFile ? exportFile : "");
    return table;
}

// The export list, going with the table, writes its file.
CTextTable::~CTextTable() = default;

void CTextTable::Clear() {
    m_Entries.Clear();
    m_Loaded = false;
}

bool CTextTable::Insert(const std::string& key, const std::string& value) {
    const uint64_t size = sizeof(TEntry) + static_cast<uint64_t>(key.size()) + value.size() + 2;
    if (size > SIZE_MAX) return false;
    auto* e = static_cast<TEntry*>(GetMemoryManager()->Alloc(static_cast<size_t>(size)));
    if (!e) return false;
    char* texts = reinterpret_cast<char*>(e + 1);
    std::memcpy(texts, key.c_str(), key.size() + 1);
    std::memcpy(texts + key.size() + 1, value.c_str(), value.size() + 1);
    e->link = nullptr;
    e->key = texts;
    e->value = texts + key.size() + 1;
    if (m_Entries.Insert(e)) {
        GetMemoryManager()->Free(e);
        return false;
    }
    return true;
}

const CTextTable::TEntry* CTextTable::FindEntry(const char* key) const {
    return static_cast<const TEntry*>(m_Entries.Find(&key));
}

const char* CTextTable::Find(const char* key) const {
    if (!key) return nullptr;
    const TEntry* e = FindEntry(key);
    return e ? e->value : nullptr;
}

ErrName CTextTable::LoadFile(const char* fileName) { return LoadFileWithAttribute(fileName, "result"); }

ErrName CTextTable::LoadFileWithAttribute(const char* fileName, const char* valueAttribute) {
    ErrName err = nullptr;
    std::unique_ptr<CFile> file;
    if (!fileName) err = ERR_BADPARAMS;
    else file = FileOpen(fileName, FILE_READ | FILE_SHARE_READ, &err);
    if (!file) {
        Clear();
        m_Status = STATUS_LOADFAILED;
        return err ? err : ERR_FILE;
    }
    return LoadStream(file.get(), valueAttribute);
}

ErrName CTextTable::LoadStream(CFile* file, const char* valueAttribute) {
    m_ValueAttribute = valueAttribute ? valueAttribute : "result";
    m_LoadError = nullptr;
    ErrName err = file ? nullptr : ERR_BADPARAMS;
    if (!err) {
        CXMLReader reader(this);
        err = reader.ParseStream(file, kLoadChunk);
    }
    // The table's own refusal comes first: the parse went on after it only to reach the end.
    if (m_LoadError) err = m_LoadError;
    m_LoadError = nullptr;
    if (err) {
        Clear();
        m_Status = STATUS_LOADFAILED;
        return err;
    }
    m_Loaded = true;
    m_Status = STATUS_OK;
    return nullptr;
}

void CTextTable::BeginElement(CXMLReader*, TXMLElement* e) {
    if (m_LoadError || StrCompareNoCase(e->name, kEntryElement) != 0) return;
    const char* rawKey = FindXMLAttribute(e, "text");
    // An entry without a key could never be asked for (an empty key translates to itself).
    if (!rawKey) return;
    const std::string key = UnescapeXMLText(rawKey);
    if (FindEntry(key.c_str())) {
        m_LoadError = ERR_KEYTEXT_ALREADY_IN_TABLE;
        return;
    }
    const char* rawValue = FindXMLAttribute(e, m_ValueAttribute.c_str());
    std::string value = rawValue ? UnescapeXMLText(rawValue) : std::string();
    if (value.empty()) value = key;
    if (!Insert(key, value)) {
        m_LoadError = ERR_ALLOCFAIL;
        return;
    }
    if (const char* rawJust = FindXMLAttribute(e, "justtext")) {
        const std::string just = UnescapeXMLText(rawJust);
        // A second key that is already taken keeps its first translation.
        if (!just.empty() && !FindEntry(just.c_str()) && !Insert(just, value)) m_LoadError = ERR_ALLOCFAIL;
    }
}

void CTextTable::EndElement(CXMLReader*, TXMLElement*) {}

const char* CTextTable::Translate(const char* key, const char* context) {
    m_Status = STATUS_OK;
    if (!key || !*key) return "";
    std::string lookup = key;
    if (context && *context) {
        lookup += '@';
        lookup += context;
    }
    if (!m_Loaded) return key;
    const TEntry* e = FindEntry(lookup.c_str());
    if (e && *e->value) return e->value;
    if (!e) {
        const TEntry* plain = FindEntry(key);
        if (plain && *plain->value) return plain->value;
    }
    if (m_Export) m_Export->Record(lookup.c_str());
    return key;
}

char* CTextTable::TranslateInPlace(char* buffer, size_t size, const char* context) {
    if (!buffer || size == 0) return buffer;
    const char* text = Translate(buffer, context);
    if (text == buffer) return buffer;
    const size_t length = std::strlen(text);
    if (length <= size - 1) std::memmove(buffer, text, length + 1);
    return buffer;
}

namespace {

void CopyCut(char* buffer, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

} // namespace

char* CTextTable::Translatef(char* buffer, size_t size, const char* key, const TTextParam* params, size_t count) {
    if (!buffer || size == 0) return buffer;
    if (!params) count = 0;
    // A copy: the key may live in the buffer, and translating parameters must not move it.
    const std::string format = Translate(key, nullptr);
    std::string out;
    size_t badPos = SIZE_MAX;
    for (size_t i = 0; i < format.size() && badPos == SIZE_MAX;) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= format.size()) {
            badPos = i + 1;
            break;
        }
        const char kind = FoldLower(format[i + 1]);
        if (format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        if (kind != 'd' && kind != 's') {
            badPos = i + 2;
            break;
        }
        size_t j = i + 2;
        uint64_t n = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            // Saturates: any number past the parameter count is refused below anyway.
            if (n <= UINT32_MAX) n = n * 10 + static_cast<uint64_t>(format[j] - '0');
            ++j;
        }
        if (j == i + 2 || n == 0 || n > count) {
            badPos = j;
            break;
        }
        const TTextParam& p = params[n - 1];
        if (p.isText != (kind == 's')) {
            badPos = j;
            break;
        }
        if (p.isText) {
            out += Translate(p.text, nullptr);
        } else {
            out += std::to_string(p.number);
        }
        i = j;
    }
    if (badPos != SIZE_MAX) {
        std::snprintf(buffer, size, "Bad parameter at pos %zu", badPos);
        m_Status = STATUS_BADPARAM;
        return buffer;
    }
    CopyCut(buffer, size, out);
    m_Status = STATUS_OK;
    if (m_Loaded && FindEntry(buffer)) TranslateInPlace(buffer, size, nullptr);
    return buffer;
}

std::vector<std::pair<std::string, std::string>> CTextTable::SortedEntries() const {
    std::vector<std::pair<std::string, std::string>> out;
    m_Entries.ForEach(
        [](void* item, void* user) {
            const auto* e = static_cast<const TEntry*>(item);
            static_cast<std::vector<std::pair<std::string, std::string>>*>(user)->emplace_back(e->key ? e->key : "",
                                                                                                e->value ? e->value : "");
        },
        &out);
    std::sort(out.begin(), out.end());
    return out;
}
