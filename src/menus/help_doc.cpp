#include "menus/help_doc.h"

#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace help_doc_detail {

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool Separator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

enum class Kind { Other, Help, Topic, Entry };

// One open level. Its topics and entries are linked as they come, in document order.
struct TLevel {
    Kind kind = Kind::Other;
    uint32_t topic = 0;  // the topic this level belongs to (0: the document's first level)
    uint32_t lastChild = 0;
    uint32_t lastEntry = 0;
};

// "1" switches on, any other value off, no attribute leaves the default.
uint32_t FlagOf(const char* value, uint32_t flag, uint32_t fallback) {
    if (!value) return fallback & flag;
    return UnescapeXMLText(value) == "1" ? flag : 0;
}

}  // namespace help_doc_detail

using namespace help_doc_detail;

namespace help_doc_detail {

// The high bit of exactly those bytes of `word` that equal `c`.
inline uint64_t BytesEqual(uint64_t word, char c) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t v = word ^ (0x0101010101010101ull * static_cast<uint8_t>(c));
    return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// Writes the normalised form of the text at `w` (room for `size` bytes: it never grows) and
// answers the end of what it wrote.
char* NormaliseInto(const char* text, size_t size, char* w) {
    size_t begin = 0, end = size;
    while (begin < end && Blank(text[begin])) ++begin;
    while (end > begin && Blank(text[end - 1])) --end;
    size_t i = begin;
    while (i < end) {
        // Eight bytes at a time while they need no change: no line break, no space followed by
        // another separator, no space at the end (it might start a run). The store may run past
        // what is kept, never past the room: w stays at or behind i - begin.
        while (end - i >= 8) {
            uint64_t word;
            std::memcpy(&word, text + i, 8);
            const uint64_t spaces = BytesEqual(word, ' ');
            const uint64_t lineBreaks = BytesEqual(word, '\n') | BytesEqual(word, '\r');
            const uint64_t separators = spaces | lineBreaks;
            std::memcpy(w, &word, 8);
            if (!lineBreaks && !(spaces & (separators >> 8)) && !(spaces >> 56)) {
                w += 8;
                i += 8;
                continue;
            }
            // Up to the first separator; the loops below go on from there.
            const size_t k = static_cast<size_t>(__builtin_ctzll(separators)) / 8;
            w += k;
            i += k;
            break;
        }
        while (i < end && !Separator(text[i])) *w++ = text[i++];
        if (i == end) break;
        int breaks = 0;
        for (;;) {
            while (i < end && text[i] == ' ') ++i;
            if (i == end || (text[i] != '\n' && text[i] != '\r')) break;
            const char s = text[i++];
            ++breaks;
            // CR LF and LF CR are one break.
            if (i < end && (text[i] == '\r' || text[i] == '\n') && text[i] != s) ++i;
        }
        if (breaks == 0) *w++ = ' ';
        else w = std::fill_n(w, breaks, '\n');
    }
    return w;
}

}  // namespace help_doc_detail

void NormaliseHelpText(const char* text, size_t size, std::string& out) {
    // The result is never longer than the text: written in place, then cut to its length.
    const size_t base = out.size();
    out.resize(base + size);
    char* w = NormaliseInto(text, size, out.data() + base);
    out.resize(static_cast<size_t>(w - out.data()));
}

class CZRHelpDoc::CReader : public CXMLElementHandler {
public:
    explicit CReader(CZRHelpDoc* doc) : m_Doc(doc) {}

    void BeginElement(CXMLReader*, TXMLElement* e) override {
        TLevel level;
        const Kind outer = m_Levels.empty() ? Kind::Other : m_Levels.back().kind;
        const bool root = m_Levels.empty();
        if (root && StrCompareNoCase(e->name, "help") == 0) {
            level.kind = Kind::Help;
            if (const char* v = FindXMLAttribute(e, "language")) {
                m_Doc->m_Language = UnescapeXMLText(v).substr(0, kHelpLanguageMax);
            }
            if (const char* v = FindXMLAttribute(e, "vspacing")) {
                int32_t n = 0;
                if (!XMLAttrToInt(UnescapeXMLText(v).c_str(), &n)) m_Doc->m_DefaultSpacing = n;
            }
        } else if ((outer == Kind::Help || outer == Kind::Topic) && StrCompareNoCase(e->name, "topic") == 0) {
            THelpTopic t;
            if (const char* v = FindXMLAttribute(e, "id")) t.name = m_Doc->AddAttributeText(v);
            t.parent = m_Levels.back().topic;
            t.flags = FlagOf(FindXMLAttribute(e, "vcenter"), kHelpVCentre, 0) |
                      FlagOf(FindXMLAttribute(e, "hcenter"), kHelpHCentre, 0);
            m_Doc->m_Topics.push_back(t);
            const uint32_t number = m_Doc->TopicCount();
            AddChild(m_Levels.back(), number);
            level.kind = Kind::Topic;
            level.topic = number;
        } else if (outer == Kind::Topic && StrCompareNoCase(e->name, "entry") == 0) {
            level.kind = Kind::Entry;
            level.topic = m_Levels.back().topic;
        } else {
            level.topic = m_Levels.empty() ? 0 : m_Levels.back().topic;
        }
        m_Levels.push_back(std::move(level));
    }

    void EndElement(CXMLReader*, TXMLElement* e) override {
        if (m_Levels.empty()) return;
        if (m_Levels.back().kind == Kind::Entry) AddEntry(e);
        Close();
    }

    // Leaves the innermost level.
    void Close() { m_Levels.pop_back(); }
    // Closes what an error left open (the topics read so far are linked already).
    void Finish() {
        while (!m_Levels.empty()) Close();
    }

private:
    void AddChild(TLevel& level, uint32_t number) {
        if (level.lastChild) m_Doc->m_Topics[level.lastChild - 1].next = number;
        else if (level.topic) m_Doc->m_Topics[level.topic - 1].firstChild = number;
        level.lastChild = number;
    }
    void AddEntryTo(TLevel& level, uint32_t number) {
        if (level.lastEntry) m_Doc->m_Entries[level.lastEntry - 1].next = number;
        else if (level.topic) m_Doc->m_Topics[level.topic - 1].firstEntry = number;
        level.lastEntry = number;
    }

    void AddEntry(TXMLElement* e) {
        const uint32_t topicNumber = m_Levels.back().topic;
        const THelpTopic& topic = m_Doc->m_Topics[topicNumber - 1];
        THelpEntry entry;
        entry.text = m_Doc->AddNormalisedText(e->text, e->textLength);
        // One pass over the attributes; the first of each name (without case) counts.
        const char* image = nullptr;
        const char* image3 = nullptr;
        const char* link = nullptr;
        const char* vcenter = nullptr;
        const char* hcenter = nullptr;
        const char* font = nullptr;
        const char* vspacing = nullptr;
        for (uint32_t i = 0; i < e->attributeCount; ++i) {
            const char* name = e->attributes[i].name;
            const char* value = e->attributes[i].value;
            const char** slot = nullptr;
            if (StrCompareNoCase(name, "image") == 0) slot = &image;
            else if (StrCompareNoCase(name, "image3") == 0) slot = &image3;
            else if (StrCompareNoCase(name, "link") == 0) slot = &link;
            else if (StrCompareNoCase(name, "vcenter") == 0) slot = &vcenter;
            else if (StrCompareNoCase(name, "hcenter") == 0) slot = &hcenter;
            else if (StrCompareNoCase(name, "font") == 0) slot = &font;
            else if (StrCompareNoCase(name, "vspacing") == 0) slot = &vspacing;
            if (slot && !*slot) *slot = value;
        }
        if (image) entry.image = m_Doc->AddAttributeText(image);
        if (image3) {
            entry.image = m_Doc->AddAttributeText(image3);
            entry.flags |= kHelpThreeFrames;
        }
        if (link) entry.link = m_Doc->AddAttributeText(link);
        entry.flags |= FlagOf(vcenter, kHelpVCentre, topic.flags) | FlagOf(hcenter, kHelpHCentre, topic.flags);
        if (font && StrCompareNoCase(UnescapeXMLText(font).c_str(), "large") == 0) entry.flags |= kHelpBold;
        entry.spacing = m_Doc->m_DefaultSpacing;
        if (vspacing) {
            int32_t n = 0;
            if (!XMLAttrToInt(UnescapeXMLText(vspacing).c_str(), &n)) entry.spacing = n;
        }
        m_Doc->m_Entries.push_back(entry);
        // The entry belongs to the topic's level, one below the entry's own.
        AddEntryTo(m_Levels[m_Levels.size() - 2], m_Doc->EntryCount());
    }

    CZRHelpDoc* m_Doc;
    std::vector<TLevel> m_Levels;
};

CZRHelpDoc::CZRHelpDoc(const char* path) {
    std::unique_ptr<CFile> file = path ? FileOpen(path, FILE_READ | FILE_SHARE_READ) : nullptr;
    if (!file) return;
    CReader handler(this);
    CXMLReader reader(&handler);
    m_ParseError = reader.ParseStream(file.get(), 2048);
    handler.Finish();
    m_Loaded = true;
}

ErrName CZRHelpDoc::Parse(const char* data, size_t size) {
    CReader handler(this);
    CXMLReader reader(&handler);
    // The whole text in one piece: expat takes it as it lies.
    m_ParseError = reader.ParseBuffer(data, size, std::clamp<size_t>(size, 1, INT_MAX));
    handler.Finish();
    m_Loaded = true;
    return m_ParseError;
}

uint32_t CZRHelpDoc::AddText(const char* text, int32_t length, bool normalise) {
    if (!text) return 0;
    const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    const uint32_t reference = static_cast<uint32_t>(m_Pool.size()) + 1;
    if (normalise) {
        std::string out;
        NormaliseHelpText(text, n, out);
        m_Pool.insert(m_Pool.end(), out.begin(), out.end());
    } else {
        m_Pool.insert(m_Pool.end(), text, text + n);
    }
    m_Pool.push_back('\0');
    return reference;
}

uint32_t CZRHelpDoc::AddNormalisedText(const char* text, size_t size) {
    const size_t base = m_Pool.size();
    m_Pool.resize(base + size + 1);
    char* end = NormaliseInto(text, size, m_Pool.data() + base);
    *end = '\0';
    m_Pool.resize(static_cast<size_t>(end - m_Pool.data()) + 1);
    return static_cast<uint32_t>(base) + 1;
}

uint32_t CZRHelpDoc::AddAttributeText(const char* value) {
    // Most values hold no escape: stored as they are.
    if (!std::strchr(value, '\\')) return AddText(value, -1, false);
    return AddText(UnescapeXMLText(value).c_str(), -1, false);
}

const char* CZRHelpDoc::Text(uint32_t reference) const {
    if (reference == 0 || reference > m_Pool.size()) return "";
    return m_Pool.data() + (reference - 1);
}

const THelpTopic* CZRHelpDoc::GetTopic(uint32_t number) const {
    return number >= 1 && number <= m_Topics.size() ? &m_Topics[number - 1] : nullptr;
}

const THelpEntry* CZRHelpDoc::GetEntry(uint32_t number) const {
    return number >= 1 && number <= m_Entries.size() ? &m_Entries[number - 1] : nullptr;
}

uint32_t CZRHelpDoc::FindTopic(uint32_t shown, const char* path) const {
    if (!path) return 0;
    uint32_t level = FirstTopic();
    if (path[0] == '/') {
        ++path;
    } else if (const THelpTopic* t = GetTopic(shown)) {
        level = t->firstChild;
    }
    if (!*path) return level;
    uint32_t found = 0;
    for (;;) {
        const char* slash = std::strchr(path, '/');
        const size_t n = slash ? static_cast<size_t>(slash - path) : std::strlen(path);
        found = 0;
        for (uint32_t t = level; t; t = m_Topics[t - 1].next) {
            const char* name = Text(m_Topics[t - 1].name);
            if (std::strlen(name) == n && std::memcmp(name, path, n) == 0) {
                found = t;
                break;
            }
        }
        if (!found || !slash) return found;
        path = slash + 1;
        level = m_Topics[found - 1].firstChild;
    }
}
