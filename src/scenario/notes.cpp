/*
 * Reads `note` elements into a map by id or into a numbered list, and writes either collection
 * back as a notes file or as a translation table with empty results. Load picks the collection,
 * then parks the mode and the translation table in members, because the XML reader delivers the
 * notes through BeginElement, which has no other way to learn them. ForEachNote and SavedText give
 * both writers the same order and the same choice of text.
 */
#include "scenario/notes.h"

#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/language_list.h"
#include "engine/files/mounts.h"
#include "engine/files/text_table.h"
#include "object/persist_stream.h"

#include <cstring>

const char kGameNotesFile[] = "CurrentGame/Notes.xml";
const char kMapNotesFile[] = "CurrentMap/Notes.xml";
const char kGameNotesTable[] = "LocalGameData/Notes.xml";
const char kMapNotesTable[] = "LocalMapData/Notes.xml";

namespace notes_detail {

bool NameIs(const char* name, const char* wanted) { return name && StrCompareNoCase(name, wanted) == 0; }

// Never reports an error: reading stops at the first character that is not a digit, and text
// without digits gives 0. So " -12px" collects n = 12 and returns -12, and an empty coordinate
// becomes 0, not the -1 that means no place. The unsigned sum makes an overlong number wrap
// instead of overflowing a signed one.
int32_t ReadInt(const std::string& v) {
    const char* p = v.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint32_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) n = n * 10u + static_cast<uint32_t>(*p - '0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

}  // namespace notes_detail

void CZRNote::Persist(CZRPersistStream& stream) {
    // Field order is the stream's layout. `original` is not part of it, which is why SavedText
    // falls back to `text` when `original` is empty.
    stream.PersistString(text, "text");
    stream.PersistString(icon, "icon");
    stream.PersistString(map, "mapname");
    stream.PersistPoint(location, "location");
    stream.PersistInt(number, "key");
}

CZRNoteRegistry::CZRNoteRegistry() = default;
CZRNoteRegistry::~CZRNoteRegistry() = default;

ErrName CZRNoteRegistry::Load(const char* path, bool list, bool game) {
    std::unique_ptr<CTextTable> table;
    if (list) {
        // Only the collection about to be read is emptied, so a registry can hold the list and the
        // notes by id at once.
        m_List.clear();
        m_NextNumber = 1;
    } else {
        table = GetLanguageList()->OpenTextTable(game ? kGameNotesTable : kMapNotesTable);
        m_ById.clear();
    }
    // Checked after the clearing, so a null path still leaves the chosen collection empty.
    if (!path) return ERR_BADPARAMS;
    m_LoadList = list;
    // Borrowed from the local `table` for the length of ParseFile and set back to null before that
    // table is destroyed. In list mode it is null, and BeginElement then takes the text
    // untranslated.
    m_LoadTable = table.get();
    CXMLReader reader(this);
    const ErrName err = reader.ParseFile(path, 4096);
    m_LoadTable = nullptr;
    return err;
}

void CZRNoteRegistry::BeginElement(CXMLReader*, TXMLElement* e) {
    using namespace notes_detail;
    if (!NameIs(e->name, "note")) return;
    auto note = std::make_unique<CZRNote>();
    std::string id;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
        const char* n = e->attributes[i].name;
        std::string v = UnescapeXMLText(e->attributes[i].value);
        if (NameIs(n, "text")) {
            note->original = v;
            note->text = m_LoadTable ? std::string(m_LoadTable->Translate(v.c_str())) : v;
        } else if (NameIs(n, "id")) {
            id = std::move(v);
        } else if (NameIs(n, "map")) {
            note->map = std::move(v);
        } else if (NameIs(n, "icon")) {
            note->icon = std::move(v);
        } else if (NameIs(n, "locationx")) {
            note->location.x = ReadInt(v);
        } else if (NameIs(n, "locationy")) {
            note->location.y = ReadInt(v);
        }
    }
    if (m_LoadList) {
        note->number = m_NextNumber++;
        m_List.emplace_back(std::move(note), std::move(id));
    } else {
        // Assigning through the map destroys an earlier note of the same id, so a pointer that
        // Find returned for it must not be kept across a load. A note without an id attribute is
        // stored under the empty string.
        m_ById[id] = std::move(note);
    }
}

void CZRNoteRegistry::EndElement(CXMLReader*, TXMLElement*) {}

ErrName CZRNoteRegistry::SetTranslationTable(const char* path) {
    // The old table goes first: when the new file fails to load, GetTranslationTable returns null
    // rather than the former table.
    m_Translation.reset();
    auto table = std::make_unique<CTextTable>();
    if (ErrName err = table->LoadFile(path)) return err;
    m_Translation = std::move(table);
    return nullptr;
}

size_t CZRNoteRegistry::FindListNumber(int32_t number) const {
    size_t i = 0;
    while (i < m_List.size() && m_List[i].first->number != number) ++i;
    return i;
}

bool CZRNoteRegistry::Contains(const char* id) const { return id && m_ById.count(id) != 0; }

const CZRNote* CZRNoteRegistry::Find(const std::string& id) const {
    auto it = m_ById.find(id);
    return it == m_ById.end() ? nullptr : it->second.get();
}

namespace notes_detail {

// The notes in the order Save writes them: (id, note).
template <class Fn> void ForEachNote(const CZRNoteRegistry& r, bool list, Fn fn) {
    if (list) {
        for (const auto& [note, id] : r.List()) fn(id, *note);
    } else {
        for (const auto& [id, note] : r.ById()) fn(id, *note);
    }
}

// The text a note is saved with: as written in its file.
const std::string& SavedText(const CZRNote& n) { return n.original.empty() && !n.text.empty() ? n.text : n.original; }

}  // namespace notes_detail

ErrName CZRNoteRegistry::Save(const char* path, bool list) const {
    if (!path) return ERR_BADPARAMS;
    std::string out = "\t<notes>\r\n";
    auto attr = [](const char* name, const std::string& value) {
        return std::string("\t\t\t") + name + "=\"" + EscapeXMLText(value.c_str()) + "\"";
    };
    // The number is not written. A later list load counts again from 1, so the order of the
    // elements is what carries it.
    notes_detail::ForEachNote(*this, list, [&](const std::string& id, const CZRNote& n) {
        out += "\t\t<note\r\n";
        out += attr("id", id) + "\r\n";
        out += attr("text", notes_detail::SavedText(n)) + "\r\n";
        out += attr("icon", n.icon) + "\r\n";
        out += attr("map", n.map) + "\r\n";
        out += attr("locationx", std::to_string(n.location.x)) + "\r\n";
        out += attr("locationy", std::to_string(n.location.y)) + "/>\r\n";
    });
    out += "\t</notes>\r\n";
    // Write takes a 32-bit length, so a larger text is refused before the cast could shorten it
    // and before the existing file is touched.
    if (out.size() > UINT32_MAX) return ERR_WRITEFAIL;
    // The old file or the new one at every moment, never a cut one.
    return WriteFileReplacing(path, [&](CFile* file) { return file->Write(out.data(), static_cast<uint32_t>(out.size())); });
}

ErrName CZRNoteRegistry::ExportTranslations(const char* path, bool list) const {
    if (!path) return ERR_BADPARAMS;
    std::string out = "\t<translationtable>\r\n";
    notes_detail::ForEachNote(*this, list, [&](const std::string&, const CZRNote& n) {
        out += "\t\t<translationtableentry\r\n";
        // The untranslated text is the key that Translate is asked for, so that is what the table
        // must hold. Notes sharing a text give one entry each.
        out += "\t\t\ttext=\"" + ExportAttributeText(notes_detail::SavedText(n).c_str()) + "\"\r\n";
        out += "\t\t\tresult=\"\"/>\r\n";
    });
    out += "\t</translationtable>\r\n";
    if (out.size() > UINT32_MAX) return ERR_WRITEFAIL;
    // The old table or the new one at every moment, never a cut one.
    return WriteFileReplacing(path, [&](CFile* file) { return file->Write(out.data(), static_cast<uint32_t>(out.size())); });
}
