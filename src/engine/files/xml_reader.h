// xml_reader.h -- the XML reader over expat, and the engine's attribute escapes.
//
// The reader turns expat's start, end and character-data events into calls on an element
// record (`TXMLElement`): at the start the name and attributes are complete, at the end also the
// text collected directly inside the element (not its children's). Events go to the element's
// target, a handler object or a plain callback; a child inherits its parent's target, the root
// the reader's default target. `SetHandler`/`SetCallback` change the default target and the
// current element's target, so a loader can hand a sub-tree to another handler from inside
// `BeginElement`; the element's following siblings go to the old target again.
//
// Texts handed on are Windows-1252 (expat delivers UTF-8; characters without a Windows-1252 code
// become "?"). The record and its texts belong to the reader and live only during the call.
//
// External entities are never loaded: no external-entity handler is installed and parameter
// entities are not parsed, so a reference to one is skipped (in text) or refused (in an
// attribute value) by expat.
//
// Attribute values are written with backslash escapes (`EscapeXMLText`) by every writer of the
// program and read back with `UnescapeXMLText`.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CFile;
class CXMLReader;
struct TXMLElement;

// Error names of the XML group. Expat's code 1 (out of memory) answers the core "ALLOCFAIL".
extern const char ERR_EXPAT_SYNTAX[];
extern const char ERR_EXPAT_NO_ELEMENTS[];
extern const char ERR_EXPAT_INVALID_TOKEN[];
extern const char ERR_EXPAT_UNCLOSED_TOKEN[];
extern const char ERR_EXPAT_PARTIAL_CHAR[];
extern const char ERR_EXPAT_TAG_MISMATCH[];
extern const char ERR_EXPAT_DUPLICATE_ATTRIBUTE[];
extern const char ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT[];
extern const char ERR_EXPAT_PARAM_ENTITY_REF[];
extern const char ERR_EXPAT_UNDEFINED_ENTITY[];
extern const char ERR_EXPAT_RECURSIVE_ENTITY_REF[];
extern const char ERR_EXPAT_ASYNC_ENTITY[];
extern const char ERR_EXPAT_BAD_CHAR_REF[];
extern const char ERR_EXPAT_BINARY_ENTITY_REF[];
extern const char ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF[];
extern const char ERR_EXPAT_MISPLACED_XML_PI[];
extern const char ERR_EXPAT_UNKNOWN_ENCODING[];
extern const char ERR_EXPAT_INCORRECT_ENCODING[];
extern const char ERR_EXPAT_UNCLOSED_CDATA_SECTION[];
extern const char ERR_EXPAT_EXTERNAL_ENTITY_HANDLING[];
extern const char ERR_EXPAT_NOT_STANDALONE[];
extern const char ERR_XML_NOT_INT[];        // "Can not convert to int", quotes included
extern const char ERR_XML_NOT_ENOUGH_ATTR[];  // "Not enaugh atributes to convert", quotes included
extern const char ERR_XML_NOT_BYTE[];       // "Can not convert to BYTE", quotes included

// The group in its documented order (module "XML"), for tools and tests.
const ErrGroup* GetXMLErrGroup();
// The error name of an expat error code: 1 to 22 as the table says; 0 is success; any other
// code (newer expat failures such as the entity amplification limit) the generic failure.
ErrName XMLErrorName(int expatCode);

class CXMLElementHandler {
public:
    virtual ~CXMLElementHandler() = default;
    virtual void BeginElement(CXMLReader* reader, TXMLElement* element) = 0;
    virtual void EndElement(CXMLReader* reader, TXMLElement* element) = 0;
};

// start is 1 when an element starts, 0 when it ends. The answer is ignored by the reader.
using XMLCallback = ErrName (*)(CXMLReader* reader, TXMLElement* element, int start);

struct TXMLAttribute {
    const char* name;
    const char* value;
};

struct TXMLElement {
    const char* name;
    uint32_t textLength;  // character data collected so far directly inside the element
    const char* text;     // not terminated, never null; valid until the next event
    int targetKind;       // 1: handler, 0: callback
    CXMLElementHandler* handler;
    XMLCallback callback;  // with targetKind 0; null handler and callback: events are dropped
    TXMLElement* parent;
    uint32_t attributeCount;
    const TXMLAttribute* attributes;  // in document order
    // Where the start tag begins in the document, counted from 1.
    uint32_t line;
    uint32_t column;
};

class CXMLReader {
public:
    explicit CXMLReader(CXMLElementHandler* handler);
    static CXMLReader* CreateWithCallback(XMLCallback callback);
    ~CXMLReader();
    CXMLReader(const CXMLReader&) = delete;
    CXMLReader& operator=(const CXMLReader&) = delete;

    // A reader parses one document; a second parse answers the generic failure.
    // Opens the file for reading (shared read), parses it in chunks and closes it.
    ErrName ParseFile(const char* fileName, size_t chunkSize = 2048);
    // Parses from the file's position to its end. "EOF" from a read marks the last chunk.
    ErrName ParseStream(CFile* file, size_t chunkSize = 2048);
    // Parses a document held in memory, handing it to expat in chunks as ParseStream would.
    ErrName ParseBuffer(const char* data, size_t size, size_t chunkSize = 2048);

    void SetCallback(XMLCallback callback);
    void SetHandler(CXMLElementHandler* handler);
    // The element being delivered (innermost open element), or null.
    TXMLElement* GetCurrentElement() const;
    // Where the document was refused and why, in expat's words ("mismatched tag"); 0 and empty
    // while nothing was refused.
    uint32_t GetErrorLine() const { return m_ErrorLine; }
    uint32_t GetErrorColumn() const { return m_ErrorColumn; }
    const std::string& GetErrorText() const { return m_ErrorText; }

private:
    struct TOpenElement;
    CXMLReader();

    // `read` fills up to `size` bytes, sets the count and whether this is the last chunk, and
    // answers an error name.
    using ChunkReader = std::function<ErrName(char* buffer, size_t size, size_t* count, bool* last)>;
    ErrName ParseChunks(size_t chunkSize, const ChunkReader& read);
    // Hands expat one piece of the document; the error name of a refused document.
    ErrName Feed(const char* data, size_t count, bool last);
    void SetTarget(int kind, CXMLElementHandler* handler, XMLCallback callback);
    void Deliver(TXMLElement* element, int start);
    void RefreshTextPointers();

    static void OnStart(void* user, const char* name, const char** attrs);
    static void OnEnd(void* user, const char* name);
    static void OnText(void* user, const char* text, int length);
    void Start(const char* name, const char** attrs);
    void End();
    void Text(const char* text, int length);

    void* m_Parser = nullptr;  // XML_Parser
    TOpenElement* m_Top = nullptr;
    // Records of closed elements, kept for the next ones (their strings keep their room).
    TOpenElement* m_Free = nullptr;
    // The converted piece of the text being collected.
    std::string m_TextPiece;
    int m_DefaultKind = 1;
    XMLCallback m_DefaultCallback = nullptr;
    CXMLElementHandler* m_DefaultHandler = nullptr;
    bool m_Finished = false;
    uint32_t m_ErrorLine = 0;
    uint32_t m_ErrorColumn = 0;
    std::string m_ErrorText;
    char* m_TextBuffer = nullptr;
    size_t m_TextCapacity = 0;
    size_t m_TextUsed = 0;
};

// Backslash escapes for attribute values: LF \n, CR \r, '"' \', '&' \a, '<' \l, '>' \g, '\' \\.
std::string EscapeXMLText(const char* text);
// Undoes them; an unknown escape is dropped with its backslash, a final lone backslash ends the text.
std::string UnescapeXMLText(const char* text);
// The raw value of the element's attribute named `name` (compared without case, A-Z only), or
// null when the element has none.
const char* FindXMLAttribute(const TXMLElement* element, const char* name);
// Optional sign, then one or more decimal digits and nothing else, within 32 bits.
ErrName XMLAttrToInt(const char* text, int32_t* out);
// Removes leading and trailing blanks (space, tab, LF, CR) in place.
void TrimXMLBlanks(char* text);
// The element's "red", "green", "blue" and optional "dummy" into out[0..3] as blue, green, red,
// dummy. Also stops the delivery of the element's children and of its own end event.
ErrName ReadXMLColor(CXMLReader* reader, TXMLElement* element, uint8_t out[4]);
