/*
 * Turns a list of sequence records into XML text and back, with one file for the current map and
 * one for the current game. Saving formats the whole list in memory and writes it in one call.
 * Loading clears the caller's list, then a parser handler appends each record at its end tag.
 * Parse errors are the return value, while misplaced elements come back through a separate
 * complaint.
 */
#include "editor/tools/sequences_file.h"

#include "engine/core/cp1252.h"
#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"

#include <memory>
#include <optional>

const char ERR_MISPLACED_SEQUENCE[] = "MISPLACED_SEQUENCE";
const char ERR_MISPLACED_PREREQUISITE[] = "MISPLACED_PREREQUISITE";

namespace sequences_file_detail {

const char kMapFile[] = "CurrentMap/sequences/sequences.xml";
const char kGameFile[] = "CurrentGame/sequences/sequences.xml";

// An attribute value as the file holds it: escaped, then UTF-8. Tabs survive as a character
// reference (an XML reader turns a raw one into a space); other control bytes and the five
// unassigned Windows-1252 codes become "?".
std::string AttributeText(const std::string& value) {
    // Escaping comes first, so the ampersand of the tab reference added below is not escaped in
    // turn.
    const std::string escaped = EscapeXMLText(value.c_str());
    std::string out;
    out.reserve(escaped.size());
    for (char ch : escaped) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') {
            out += "&#9;";
        } else if (c < 0x20) {
            out += '?';
        } else if (c < 0x80) {
            out += ch;
        } else {
            const uint32_t cp = Cp1252ToCodePoint(c);
            if (cp == 0) {
                out += '?';
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                // Three bytes are enough, as no Windows-1252 character lies above U+FFFF: 0x80 is
                // U+20AC and becomes E2 82 AC.
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }
    return out;
}

std::string Attribute(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + AttributeText(value) + "\"";
}

// Holds at most one open record between its start and end tags. Prerequisites are added to that
// record, and elements with other names are ignored.
class CSequencesReader : public CXMLElementHandler {
public:
    explicit CSequencesReader(TZRSequenceList* list) : m_List(list) {}

    void BeginElement(CXMLReader*, TXMLElement* e) override {
        if (StrCompareNoCase(e->name, "sequence") == 0) {
            if (m_Open) {
                // A sequence inside a sequence: the outer record is dropped, and neither the
                // nested element nor either end adds anything.
                m_Open.reset();
                m_Dropped = true;
                Report(ERR_MISPLACED_SEQUENCE);
                return;
            }
            if (m_Dropped) return;
            // An absent attribute leaves the record's default, which matters for autorunallowed:
            // the writer leaves it out when autorun is allowed. When present, "yes" in any case
            // gives 1 and other text 0.
            TZRSequenceRecord record;
            for (uint32_t i = 0; i < e->attributeCount; ++i) {
                const TXMLAttribute& a = e->attributes[i];
                const std::string value = UnescapeXMLText(a.value);
                if (StrCompareNoCase(a.name, "name") == 0) record.name = value;
                else if (StrCompareNoCase(a.name, "wizard") == 0) record.wizard = value;
                else if (StrCompareNoCase(a.name, "script") == 0) record.script = value;
                else if (StrCompareNoCase(a.name, "autorunallowed") == 0)
                    record.autorunAllowed = StrCompareNoCase(value.c_str(), "yes") == 0 ? 1 : 0;
            }
            m_Open = std::move(record);
        } else if (StrCompareNoCase(e->name, "prerequisite") == 0) {
            if (!m_Open) {
                Report(ERR_MISPLACED_PREREQUISITE);
                return;
            }
            for (uint32_t i = 0; i < e->attributeCount; ++i) {
                const TXMLAttribute& a = e->attributes[i];
                if (StrCompareNoCase(a.name, "sequencename") != 0) continue;
                // The record keeps its prerequisites as one string, so elements "a" and "b" become
                // "a;b".
                if (!m_Open->prerequisites.empty()) m_Open->prerequisites += ';';
                m_Open->prerequisites += UnescapeXMLText(a.value);
            }
        }
    }

    void EndElement(CXMLReader*, TXMLElement* e) override {
        if (StrCompareNoCase(e->name, "sequence") != 0) return;
        if (m_Dropped) {
            // The nested end and the outer end both close nothing; the second one ends the drop.
            if (++m_DroppedEnds == 2) {
                m_Dropped = false;
                m_DroppedEnds = 0;
            }
            return;
        }
        if (m_Open) {
            m_List->push_back(std::move(*m_Open));
            // Moving the value out leaves the optional engaged, so without this reset the next
            // sequence would look nested.
            m_Open.reset();
        }
    }

    // The first complaint of the handler; the file is read to its end all the same.
    ErrName FirstComplaint() const { return m_Complaint; }

private:
    void Report(ErrName err) {
        // A prerequisite inside a dropped sequence is reported too, but the nesting complaint came
        // first and stands.
        if (!m_Complaint) m_Complaint = err;
    }

    TZRSequenceList* m_List;
    std::optional<TZRSequenceRecord> m_Open;
    bool m_Dropped = false;
    // End tags seen since the drop began; zero whenever m_Dropped is false.
    int m_DroppedEnds = 0;
    ErrName m_Complaint = nullptr;
};

}  // namespace sequences_file_detail

const char* SequencesFilePath(int32_t scope) {
    using namespace sequences_file_detail;
    // Any scope other than kSequencesOfGame gives the map's file.
    return scope == kSequencesOfGame ? kGameFile : kMapFile;
}

std::string FormatSequencesFile(const TZRSequenceList& list) {
    using namespace sequences_file_detail;
    std::string out = "\t<sequences>\r\n";
    for (const TZRSequenceRecord& r : list) {
        out += "\t\t<sequence\r\n";
        out += "\t\t\t" + Attribute("name", r.name) + "\r\n";
        out += "\t\t\t" + Attribute("wizard", r.wizard) + "\r\n";
        // No line break yet: the closing bracket must follow the last attribute, be it script or
        // autorunallowed.
        out += "\t\t\t" + Attribute("script", r.script);
        if (!r.autorunAllowed) out += "\r\n\t\t\t" + Attribute("autorunallowed", "no");
        out += ">\r\n";
        // Pieces cut at each ';': a trailing ';' adds none, a leading or doubled one an empty one.
        const std::string& p = r.prerequisites;
        // For "a;;b;" start goes 0, 2, 3, then 5, which is the size and ends the loop, giving "a",
        // an empty name and "b".
        for (size_t start = 0; start < p.size();) {
            size_t end = p.find(';', start);
            if (end == std::string::npos) end = p.size();
            out += "\t\t\t<prerequisite\r\n\t\t\t\t" + Attribute("sequencename", p.substr(start, end - start)) + "/>\r\n";
            start = end + 1;
        }
        out += "\t\t</sequence>\r\n";
    }
    out += "\t</sequences>\r\n";
    return out;
}

ErrName WriteSequencesFileAt(const TZRSequenceList& list, const char* path) {
    if (!path) return ERR_BADPARAMS;
    const uint16_t mode = FILE_READ | FILE_WRITE | FILE_CREATE | FILE_REPLACE;
    ErrName err = nullptr;
    std::unique_ptr<CFile> file = FileOpen(path, mode, &err);
    if (!file) {
        // The scripts' folder is made by the first sequence; a list may be saved before that.
        const std::string p = path;
        const size_t slash = p.rfind('/');
        // For "CurrentMap/sequences/sequences.xml" slash is 20 and parent 10, so "sequences" is
        // made in "CurrentMap/". Only that one level is made, and a path with fewer than two
        // slashes gets no second try.
        const size_t parent = slash == std::string::npos || slash == 0 ? std::string::npos : p.rfind('/', slash - 1);
        if (parent != std::string::npos) {
            FileMkDir(p.substr(0, parent + 1).c_str(), p.substr(parent + 1, slash - parent - 1).c_str());
            file = FileOpen(path, mode, &err);
        }
        // Null means success to the caller, so a failed open that gave no error name becomes
        // ERR_FILE.
        if (!file) return err ? err : ERR_FILE;
    }
    const std::string bytes = FormatSequencesFile(list);
    // Write takes a 32-bit count, so larger text is refused before the cast could cut the size
    // short.
    if (bytes.size() > UINT32_MAX) return ERR_WRITEFAIL;
    uint32_t written = 0;
    if ((err = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written))) return err;
    if (written != bytes.size()) return ERR_WRITEFAIL;
    return nullptr;
}

ErrName WriteSequencesFile(const TZRSequenceList& list, int32_t scope) {
    return WriteSequencesFileAt(list, SequencesFilePath(scope));
}

ErrName ReadSequencesFileAt(TZRSequenceList* list, const char* path, ErrName* complaint) {
    using namespace sequences_file_detail;
    // Cleared before the parameter check, so even a call with bad parameters leaves no old
    // complaint behind.
    if (complaint) *complaint = nullptr;
    if (!list || !path) return ERR_BADPARAMS;
    // The handler appends straight to this list, so after a parse error it still holds the records
    // completed before it.
    list->clear();
    CSequencesReader handler(list);
    CXMLReader reader(&handler);
    const ErrName err = reader.ParseFile(path, 2048);
    // Set whatever the parse returned, since a file can parse without error and still have lost a
    // nested sequence.
    if (complaint) *complaint = handler.FirstComplaint();
    return err;
}

ErrName ReadSequencesFile(TZRSequenceList* list, int32_t scope, ErrName* complaint) {
    return ReadSequencesFileAt(list, SequencesFilePath(scope), complaint);
}
