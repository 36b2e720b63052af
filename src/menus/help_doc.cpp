#include "menus/help_doc.h"

#include "engine/core/text.h"
#include "engine/files/file.h"
#include "engine/files/mounts.h"
#include "engine/files/xml_reader.h"

#include <algorithm>
#include <cstring>

namespace help_doc_detail {

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool Separator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

enum class Kind { Other, Help, Topic, Entry };

// Children or entries of one open level, in document order.
struct TLevel {
    Kind kind = Kind::Other;
    uint32_t topic = 0;  // the topic this level belongs to (0: the document's first level)
    std::vector<uint32_t> children;
    std::vector<uint32_t> entries;
    bool counts = false;  // a help or topic element: its children are collected
};

// "1" switches on, any other value off, no attribute leaves the default.
uint32_t FlagOf(const char* value, uint32_t flag, uint32_t fallback) {
    if (!value) return fallback & flag;
    return UnescapeXMLText(value) == "1" ? flag : 0;
}

}  // namespace help_doc_detail

using namespace help_doc_detail;

void NormaliseHelpText(const char* text, size_t size, std::string& out) {
    size_t begin = 0, end = size;
    while (begin < end && Blank(text[begin])) ++begin;
    while (end > begin && Blank(text[end - 1])) --end;
    // The result is never longer than the text: written in place, then cut to its length.
    const size_t base = out.size();
    out.resize(base + (end - begin));
    char* w = out.data() + base;
    size_t i = begin;
    while (i < end) {
        const char c = text[i];
        if (!Separator(c)) {
            *w++ = c;
            ++i;
            continue;
        }
        int breaks = 0;
        while (i < end && Separator(text[i])) {
            const char s = text[i++];
            if (s == ' ') continue;
            ++breaks;
            // CR LF and LF CR are one break.
            if (i < end && (text[i] == '\r' || text[i] == '\n') && text[i] != s) ++i;
        }
        if (breaks == 0) *w++ = ' ';
        else w = std::fill_n(w, breaks, '\n');
    }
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
            level.counts = true;
            if (const char* v = FindXMLAttribute(e, "language")) {
                m_Doc->m_Language = UnescapeXMLText(v).substr(0, kHelpLanguageMax);
            }
            if (const char* v = FindXMLAttribute(e, "vspacing")) {
                int32_t n = 0;
                if (!XMLAttrToInt(UnescapeXMLText(v).c_str(), &n)) m_Doc->m_DefaultSpacing = n;
            }
        } else if ((outer == Kind::Help || outer == Kind::Topic) && StrCompareNoCase(e->name, "topic") == 0) {
            THelpTopic t;
            if (const char* v = FindXMLAttribute(e, "id")) t.name = m_Doc->AddText(UnescapeXMLText(v).c_str(), -1, false);
            t.parent = m_Levels.back().topic;
            t.flags = FlagOf(FindXMLAttribute(e, "vcenter"), kHelpVCentre, 0) |
                      FlagOf(FindXMLAttribute(e, "hcenter"), kHelpHCentre, 0);
            m_Doc->m_Topics.push_back(t);
            const uint32_t number = m_Doc->TopicCount();
            m_Levels.back().children.push_back(number);
            level.kind = Kind::Topic;
            level.topic = number;
            level.counts = true;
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

    // Links the collected children and entries of the innermost level and leaves it.
    void Close() {
        TLevel level = std::move(m_Levels.back());
        m_Levels.pop_back();
        if (!level.counts) return;
        for (size_t i = 0; i + 1 < level.children.size(); ++i)
            m_Doc->m_Topics[level.children[i] - 1].next = level.children[i + 1];
        for (size_t i = 0; i + 1 < level.entries.size(); ++i)
            m_Doc->m_Entries[level.entries[i] - 1].next = level.entries[i + 1];
        if (level.topic) {
            THelpTopic& t = m_Doc->m_Topics[level.topic - 1];
            if (!level.children.empty()) t.firstChild = level.children.front();
            if (!level.entries.empty()) t.firstEntry = level.entries.front();
        }
    }
    // Closes what an error left open, so that the topics read so far are linked.
    void Finish() {
        while (!m_Levels.empty()) Close();
    }

private:
    void AddEntry(TXMLElement* e) {
        const uint32_t topicNumber = m_Levels.back().topic;
        const THelpTopic& topic = m_Doc->m_Topics[topicNumber - 1];
        THelpEntry entry;
        std::string text;
        NormaliseHelpText(e->text, e->textLength, text);
        entry.text = m_Doc->AddText(text.c_str(), static_cast<int32_t>(text.size()), false);
        const char* image3 = FindXMLAttribute(e, "image3");
        if (const char* v = FindXMLAttribute(e, "image")) entry.image = m_Doc->AddText(UnescapeXMLText(v).c_str(), -1, false);
        if (image3) {
            entry.image = m_Doc->AddText(UnescapeXMLText(image3).c_str(), -1, false);
            entry.flags |= kHelpThreeFrames;
        }
        if (const char* v = FindXMLAttribute(e, "link")) entry.link = m_Doc->AddText(UnescapeXMLText(v).c_str(), -1, false);
        entry.flags |= FlagOf(FindXMLAttribute(e, "vcenter"), kHelpVCentre, topic.flags) |
                       FlagOf(FindXMLAttribute(e, "hcenter"), kHelpHCentre, topic.flags);
        if (const char* v = FindXMLAttribute(e, "font"); v && StrCompareNoCase(UnescapeXMLText(v).c_str(), "large") == 0)
            entry.flags |= kHelpBold;
        entry.spacing = m_Doc->m_DefaultSpacing;
        if (const char* v = FindXMLAttribute(e, "vspacing")) {
            int32_t n = 0;
            if (!XMLAttrToInt(UnescapeXMLText(v).c_str(), &n)) entry.spacing = n;
        }
        m_Doc->m_Entries.push_back(entry);
        // The entry belongs to the topic's level, one below the entry's own.
        m_Levels[m_Levels.size() - 2].entries.push_back(m_Doc->EntryCount());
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
    m_ParseError = reader.ParseBuffer(data, size, 2048);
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
