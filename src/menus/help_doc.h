// help_doc.h -- the help document: a tree of topics, each holding a column of entries (a
// paragraph of text, optionally with a picture beside it and a link to another topic), read
// from one XML file.
//
// Every text of the document lives in one pool of zero-terminated strings; a text reference is
// the text's offset in the pool plus 1 (0: no text). Topics are numbered from 1 in the order of
// their start tags, entries from 1 in the order of their end tags; children and entries keep the
// document's order. A document cut short by an XML error keeps what was read before the error.
//
// Entry texts are normalised: blanks at both ends dropped, words separated by one space, or by
// as many line feeds as the gap between them holds line breaks (CR LF and LF CR count once).
#pragma once

#include "engine/core/errors.h"

#include <cstdint>
#include <string>
#include <vector>

class CXMLReader;

enum : uint32_t {
    kHelpBold = 1,
    kHelpVCentre = 2,
    kHelpHCentre = 4,
    kHelpThreeFrames = 8,
};
constexpr int32_t kHelpDefaultSpacing = 10;
constexpr size_t kHelpLanguageMax = 127;

struct THelpTopic {
    uint32_t name = 0;
    uint32_t parent = 0;
    uint32_t next = 0;
    uint32_t firstChild = 0;
    uint32_t firstEntry = 0;
    uint32_t flags = 0;  // kHelpVCentre, kHelpHCentre
};

struct THelpEntry {
    uint32_t text = 0;
    uint32_t image = 0;
    uint32_t link = 0;
    uint32_t next = 0;
    int32_t spacing = 0;
    uint32_t flags = 0;
};

class CZRHelpDoc {
public:
    // Reads the file (in 2048-byte chunks); one that cannot be opened leaves the document empty
    // and not loaded.
    explicit CZRHelpDoc(const char* path);
    // An empty document; Parse fills it (tools, tests and the fuzz target).
    CZRHelpDoc() = default;
    // Parses a document held in memory; the reader's error. The document counts as loaded.
    ErrName Parse(const char* data, size_t size);

    // The topic that the path names, searched from the children of `shown` (from the first
    // level when the path starts with "/" or when shown is 0); 0 when it names none. The empty
    // path is the first topic of the level where the search starts.
    uint32_t FindTopic(uint32_t shown, const char* path) const;
    // Null for a number outside 1..TopicCount().
    const THelpTopic* GetTopic(uint32_t number) const;
    const THelpEntry* GetEntry(uint32_t number) const;
    // Stores the text (length -1: up to its terminator), normalised when asked; its reference.
    uint32_t AddText(const char* text, int32_t length, bool normalise);
    // Stores the normalised form of `size` bytes of entry text; its reference.
    uint32_t AddNormalisedText(const char* text, size_t size);
    // Stores an attribute's value with its escapes undone; its reference.
    uint32_t AddAttributeText(const char* value);
    // The text of a reference; "" for 0 or a reference outside the pool.
    const char* Text(uint32_t reference) const;

    uint32_t TopicCount() const { return static_cast<uint32_t>(m_Topics.size()); }
    uint32_t EntryCount() const { return static_cast<uint32_t>(m_Entries.size()); }
    uint32_t FirstTopic() const { return m_Topics.empty() ? 0 : 1; }
    const std::string& Language() const { return m_Language; }
    int32_t DefaultSpacing() const { return m_DefaultSpacing; }
    bool Loaded() const { return m_Loaded; }
    size_t PoolSize() const { return m_Pool.size(); }
    // The error the last parse ended with (null: none).
    ErrName ParseError() const { return m_ParseError; }

private:
    class CReader;
    friend class CReader;

    std::vector<char> m_Pool;
    std::vector<THelpTopic> m_Topics;
    std::vector<THelpEntry> m_Entries;
    std::string m_Language;
    int32_t m_DefaultSpacing = kHelpDefaultSpacing;
    bool m_Loaded = false;
    ErrName m_ParseError = nullptr;
};

// Appends the normalised form of `size` bytes of entry text to `out`.
void NormaliseHelpText(const char* text, size_t size, std::string& out);
