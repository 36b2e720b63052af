/*
 * Parses XML with expat and delivers each element's start and end to a callback or a handler
 * object, with names, attributes and text converted to Windows-1252. Input goes from ParseChunks
 * or ParseBuffer through Feed into expat, which calls back into Start, Text and End. These keep a
 * stack of open elements whose texts share one buffer, and closed elements are recycled through a
 * free list. An element takes its delivery target from its parent, and a handler may change it
 * along the way. The functions at the end are helpers for escapes, attribute values and colours.
 */
#include "engine/files/xml_reader.h"

#include "engine/core/cp1252.h"
#include "engine/core/failure_note.h"
#include "engine/core/text.h"
#include "engine/files/expat_dynamic.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

const char ERR_EXPAT_SYNTAX[] = "EXPAT_SYNTAX";
const char ERR_EXPAT_NO_ELEMENTS[] = "EXPAT_NO_ELEMENTS";
const char ERR_EXPAT_INVALID_TOKEN[] = "EXPAT_INVALID_TOKEN";
const char ERR_EXPAT_UNCLOSED_TOKEN[] = "EXPAT_UNCLOSED_TOKEN";
const char ERR_EXPAT_PARTIAL_CHAR[] = "EXPAT_PARTIAL_CHAR";
const char ERR_EXPAT_TAG_MISMATCH[] = "EXPAT_TAG_MISMATCH";
const char ERR_EXPAT_DUPLICATE_ATTRIBUTE[] = "EXPAT_DUPLICATE_ATTRIBUTE";
const char ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT[] = "EXPAT_JUNK_AFTER_DOC_ELEMENT";
const char ERR_EXPAT_PARAM_ENTITY_REF[] = "EXPAT_PARAM_ENTITY_REF";
const char ERR_EXPAT_UNDEFINED_ENTITY[] = "EXPAT_UNDEFINED_ENTITY";
const char ERR_EXPAT_RECURSIVE_ENTITY_REF[] = "EXPAT_RECURSIVE_ENTITY_REF";
const char ERR_EXPAT_ASYNC_ENTITY[] = "EXPAT_ASYNC_ENTITY";
const char ERR_EXPAT_BAD_CHAR_REF[] = "EXPAT_BAD_CHAR_REF";
const char ERR_EXPAT_BINARY_ENTITY_REF[] = "EXPAT_BINARY_ENTITY_REF";
const char ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF[] = "EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF";
const char ERR_EXPAT_MISPLACED_XML_PI[] = "EXPAT_MISPLACED_XML_PI";
const char ERR_EXPAT_UNKNOWN_ENCODING[] = "EXPAT_UNKNOWN_ENCODING";
const char ERR_EXPAT_INCORRECT_ENCODING[] = "EXPAT_INCORRECT_ENCODING";
const char ERR_EXPAT_UNCLOSED_CDATA_SECTION[] = "EXPAT_UNCLOSED_CDATA_SECTION";
const char ERR_EXPAT_EXTERNAL_ENTITY_HANDLING[] = "EXPAT_EXTERNAL_ENTITY_HANDLING";
const char ERR_EXPAT_NOT_STANDALONE[] = "EXPAT_NOT_STANDALONE";
const char ERR_XML_NOT_INT[] = "\"Can not convert to int\"";
const char ERR_XML_NOT_ENOUGH_ATTR[] = "\"Not enaugh atributes to convert\"";
const char ERR_XML_NOT_BYTE[] = "\"Can not convert to BYTE\"";

namespace {

// Indexed by expat error code; entry 0 is success.
const char* const kExpatNames[] = {
    nullptr,
    ERR_ALLOCFAIL,
    ERR_EXPAT_SYNTAX,
    ERR_EXPAT_NO_ELEMENTS,
    ERR_EXPAT_INVALID_TOKEN,
    ERR_EXPAT_UNCLOSED_TOKEN,
    ERR_EXPAT_PARTIAL_CHAR,
    ERR_EXPAT_TAG_MISMATCH,
    ERR_EXPAT_DUPLICATE_ATTRIBUTE,
    ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT,
    ERR_EXPAT_PARAM_ENTITY_REF,
    ERR_EXPAT_UNDEFINED_ENTITY,
    ERR_EXPAT_RECURSIVE_ENTITY_REF,
    ERR_EXPAT_ASYNC_ENTITY,
    ERR_EXPAT_BAD_CHAR_REF,
    ERR_EXPAT_BINARY_ENTITY_REF,
    ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF,
    ERR_EXPAT_MISPLACED_XML_PI,
    ERR_EXPAT_UNKNOWN_ENCODING,
    ERR_EXPAT_INCORRECT_ENCODING,
    ERR_EXPAT_UNCLOSED_CDATA_SECTION,
    ERR_EXPAT_EXTERNAL_ENTITY_HANDLING,
    ERR_EXPAT_NOT_STANDALONE,
};
// The table runs from code 0 to 22, and its order must follow expat's numbering because
// XMLErrorName indexes it directly.
constexpr int kExpatNameCount = sizeof kExpatNames / sizeof kExpatNames[0];

const char* const kGroupNames[] = {
    ERR_EXPAT_SYNTAX, ERR_EXPAT_NO_ELEMENTS, ERR_EXPAT_INVALID_TOKEN, ERR_EXPAT_UNCLOSED_TOKEN,
    ERR_EXPAT_PARTIAL_CHAR, ERR_EXPAT_TAG_MISMATCH, ERR_EXPAT_DUPLICATE_ATTRIBUTE,
    ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT, ERR_EXPAT_PARAM_ENTITY_REF, ERR_EXPAT_UNDEFINED_ENTITY,
    ERR_EXPAT_RECURSIVE_ENTITY_REF, ERR_EXPAT_ASYNC_ENTITY, ERR_EXPAT_BAD_CHAR_REF,
    ERR_EXPAT_BINARY_ENTITY_REF, ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF, ERR_EXPAT_MISPLACED_XML_PI,
    ERR_EXPAT_UNKNOWN_ENCODING, ERR_EXPAT_INCORRECT_ENCODING, ERR_EXPAT_UNCLOSED_CDATA_SECTION,
    ERR_EXPAT_EXTERNAL_ENTITY_HANDLING, ERR_EXPAT_NOT_STANDALONE, ERR_XML_NOT_INT, ERR_XML_NOT_ENOUGH_ATTR,
    ERR_XML_NOT_BYTE,
};
const ErrGroup kGroup = {"XML", kGroupNames, static_cast<int>(sizeof kGroupNames / sizeof kGroupNames[0])};

// The text buffer grows in whole steps of this many bytes.
constexpr size_t kTextStep = 2048;

XML_Parser P(void* p) { return static_cast<XML_Parser>(p); }

// True when no byte has its high bit set: UTF-8 and Windows-1252 agree on such a text.
bool IsAscii(const char* text, size_t size) {
    size_t i = 0;
    uint64_t any = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        any |= word;
    }
    for (; i < size; ++i) any |= static_cast<uint8_t>(text[i]);
    // The mask picks the top bit of each of the 8 bytes, so byte order doesn't matter. Of 11
    // bytes, one word covers 8 and the last 3 are added singly.
    return (any & 0x8080808080808080ull) == 0;
}

// What a reader without a parser answers: expat's library is missing (said in the failure note),
// or expat had no memory.
ErrName NoParser() {
    if (expat_dynamic::Loaded()) return ERR_ALLOCFAIL;
    NoteFailure("%s", expat_dynamic::LoadError().c_str());
    return ERR_FILENOTFOUND;
}

// Elements without text point here, so a handler never meets a null text pointer.
const char kNoText[] = "";

} // namespace

const ErrGroup* GetXMLErrGroup() { return &kGroup; }

ErrName XMLErrorName(int expatCode) {
    if (expatCode >= 0 && expatCode < kExpatNameCount) return kExpatNames[expatCode];
    // Codes of newer expat versions (amplification limit, suspended parser ...) are failures too;
    // answering success for them would hide a refused document.
    return ERR_UNKNOWN;
}

// An open element: the record handed to targets plus the storage its pointers point into.
struct CXMLReader::TOpenElement {
    TXMLElement element{};
    std::string name;
    // May hold more strings than the element has attributes, because a recycled record keeps the
    // ones it has; attrs.size() is the valid count.
    std::vector<std::string> attrTexts;  // name, value, name, value ...
    std::vector<TXMLAttribute> attrs;
    size_t textStart = 0;  // offset of this element's text in the reader's text buffer
    // Links the record into the stack of open elements or into the free list, never both at once.
    TOpenElement* below = nullptr;
};

CXMLReader::CXMLReader() {
    // No encoding argument: the document's declaration (or UTF-8) decides. Nothing here enables
    // external entities or parameter-entity parsing; expat's defaults keep both off.
    m_Parser = XML_ParserCreate(nullptr);
    // A failed creation leaves the parser null, which the Parse methods test for. The user data
    // lets the static callbacks find this object again, so it must stay at its address.
    if (m_Parser) {
        XML_SetUserData(P(m_Parser), this);
        XML_SetElementHandler(P(m_Parser), &CXMLReader::OnStart, &CXMLReader::OnEnd);
        XML_SetCharacterDataHandler(P(m_Parser), &CXMLReader::OnText);
    }
}

CXMLReader::CXMLReader(CXMLElementHandler* handler) : CXMLReader() {
    m_DefaultKind = 1;
    m_DefaultHandler = handler;
}

// The reader is made with new and handed over as a plain pointer, so the caller has to delete it.
CXMLReader* CXMLReader::CreateWithCallback(XMLCallback callback) {
    auto* r = new CXMLReader();
    r->m_DefaultKind = 0;
    r->m_DefaultCallback = callback;
    return r;
}

CXMLReader::~CXMLReader() {
    m_Finished = true;
    for (TOpenElement* list : {m_Top, m_Free}) {
        while (list) {
            TOpenElement* below = list->below;
            delete list;
            list = below;
        }
    }
    m_Top = m_Free = nullptr;
    std::free(m_TextBuffer);
    if (m_Parser) XML_ParserFree(P(m_Parser));
}

TXMLElement* CXMLReader::GetCurrentElement() const { return m_Top ? &m_Top->element : nullptr; }

// Changes the default and the innermost open element, but not its ancestors. Called from a begin
// event, it redirects that element's children and its own end event; the next sibling again
// inherits from the unchanged parent.
void CXMLReader::SetTarget(int kind, CXMLElementHandler* handler, XMLCallback callback) {
    m_DefaultKind = kind;
    m_DefaultHandler = handler;
    m_DefaultCallback = callback;
    if (m_Top) {
        m_Top->element.targetKind = kind;
        m_Top->element.handler = handler;
        m_Top->element.callback = callback;
    }
}

void CXMLReader::SetCallback(XMLCallback callback) { SetTarget(0, nullptr, callback); }
void CXMLReader::SetHandler(CXMLElementHandler* handler) { SetTarget(1, handler, nullptr); }

// Kind 1 means the handler object, any other kind the callback. A null target discards the event,
// which is how a sub-tree is skipped.
void CXMLReader::Deliver(TXMLElement* e, int start) {
    if (e->targetKind == 1) {
        if (e->handler) {
            if (start) e->handler->BeginElement(this, e);
            else e->handler->EndElement(this, e);
        }
    } else if (e->callback) {
        e->callback(this, e, start);
    }
}

void CXMLReader::RefreshTextPointers() {
    for (TOpenElement* o = m_Top; o; o = o->below) o->element.text = m_TextBuffer ? m_TextBuffer + o->textStart : kNoText;
}

void CXMLReader::OnStart(void* user, const char* name, const char** attrs) {
    static_cast<CXMLReader*>(user)->Start(name, attrs);
}
void CXMLReader::OnEnd(void* user, const char*) { static_cast<CXMLReader*>(user)->End(); }
void CXMLReader::OnText(void* user, const char* text, int length) {
    static_cast<CXMLReader*>(user)->Text(text, length);
}

void CXMLReader::Start(const char* name, const char** attrs) {
    if (m_Finished) return;
    TOpenElement* o = nullptr;
    try {
        if (m_Free) {
            o = m_Free;
            m_Free = o->below;
        } else {
            o = new TOpenElement;
        }
        o->name.clear();
        Utf8ToCp1252(name, std::strlen(name), o->name);
        size_t count = 0;
        while (attrs[2 * count]) ++count;
        if (o->attrTexts.size() < 2 * count) o->attrTexts.resize(2 * count);
        for (size_t i = 0; i < 2 * count; ++i) {
            o->attrTexts[i].clear();
            Utf8ToCp1252(attrs[i], std::strlen(attrs[i]), o->attrTexts[i]);
        }
        o->attrs.resize(count);
        for (size_t i = 0; i < count; ++i)
            o->attrs[i] = {o->attrTexts[2 * i].c_str(), o->attrTexts[2 * i + 1].c_str()};
    } catch (const std::bad_alloc&) {
        // An allocation failure abandons the event, never unwinds through expat's C frames.
        delete o;
        return;
    }
    o->element = TXMLElement{};
    TXMLElement& e = o->element;
    e.name = o->name.c_str();
    e.textLength = 0;
    o->textStart = m_TextUsed;
    e.text = m_TextBuffer ? m_TextBuffer + m_TextUsed : kNoText;
    if (m_Top) {
        e.targetKind = m_Top->element.targetKind;
        e.handler = m_Top->element.handler;
        e.callback = m_Top->element.callback;
        e.parent = &m_Top->element;
    } else {
        e.targetKind = m_DefaultKind;
        e.handler = m_DefaultHandler;
        e.callback = m_DefaultCallback;
        e.parent = nullptr;
    }
    e.attributeCount = static_cast<uint32_t>(o->attrs.size());
    e.attributes = o->attrs.empty() ? nullptr : o->attrs.data();
    e.line = static_cast<uint32_t>(XML_GetCurrentLineNumber(P(m_Parser)));
    // expat counts lines from 1 but columns from 0, hence the added 1.
    e.column = static_cast<uint32_t>(XML_GetCurrentColumnNumber(P(m_Parser))) + 1;
    o->below = m_Top;
    // The record must be on the stack before delivery: SetTarget and GetCurrentElement act on
    // m_Top, which has to be this element during its own begin event.
    m_Top = o;
    Deliver(&e, 1);
}

// Appends one piece to the innermost element's text; expat may split a text into several calls. No
// terminator is written, so readers must go by textLength.
void CXMLReader::Text(const char* text, int length) {
    if (m_Finished || length <= 0 || !m_Top) return;
    // Plain ASCII (nearly every text) goes over as it is; anything else is converted first.
    const char* piece = text;
    size_t size = static_cast<size_t>(length);
    if (!IsAscii(text, size)) {
        m_TextPiece.clear();
        try {
            Utf8ToCp1252(text, size, m_TextPiece);
        } catch (const std::bad_alloc&) {
            return;
        }
        piece = m_TextPiece.data();
        size = m_TextPiece.size();
    }
    TXMLElement& e = m_Top->element;
    // The element's text always ends at the buffer's end: texts of closed children were dropped.
    uint64_t need = static_cast<uint64_t>(m_TextUsed) + size;
    if (static_cast<uint64_t>(e.textLength) + size > UINT32_MAX) return;
    if (need > m_TextCapacity) {
        // Whole steps, but at least doubling, so that a long text costs linear time to collect.
        uint64_t want = need > 2 * static_cast<uint64_t>(m_TextCapacity) ? need : 2 * static_cast<uint64_t>(m_TextCapacity);
        // A first piece of 10 bytes gives 2048. When 2048 bytes are full and 1 more is needed,
        // want is 4096 and the result 6144.
        uint64_t cap = (want / kTextStep + 1) * kTextStep;
        if (cap > SIZE_MAX) return;
        // realloc leaves the old block intact on failure, so m_TextBuffer is replaced only after
        // the test.
        char* grown = static_cast<char*>(std::realloc(m_TextBuffer, static_cast<size_t>(cap)));
        if (!grown) return;
        m_TextBuffer = grown;
        m_TextCapacity = static_cast<size_t>(cap);
        // The block may have moved, so the pointers of all open elements need renewing, not just
        // this one's.
        RefreshTextPointers();
    }
    std::memcpy(m_TextBuffer + m_TextUsed, piece, size);
    m_TextUsed += size;
    e.textLength += static_cast<uint32_t>(size);
}

void CXMLReader::End() {
    if (m_Finished || !m_Top) return;
    TOpenElement* o = m_Top;
    // The end event comes while the element is still on the stack and its text still in the
    // buffer; popping first would take both from the handler.
    Deliver(&o->element, 0);
    m_Top = o->below;
    // Drops this element's text so that the parent's goes on without a gap. With "ab" in the
    // parent, "xy" in a child and then "de" in the parent, the used size goes 2, 4, 2, 4 and the
    // parent ends with "abde".
    m_TextUsed = o->textStart;
    o->below = m_Free;
    // A later Start overwrites this record, so a handler must copy whatever it wants to keep
    // beyond the end event.
    m_Free = o;
}

// count is narrowed to int, which holds because both callers limit a chunk to INT_MAX bytes.
ErrName CXMLReader::Feed(const char* data, size_t count, bool last) {
    if (XML_Parse(P(m_Parser), data, static_cast<int>(count), last ? 1 : 0) == XML_STATUS_ERROR) {
        m_ErrorLine = static_cast<uint32_t>(XML_GetCurrentLineNumber(P(m_Parser)));
        m_ErrorColumn = static_cast<uint32_t>(XML_GetCurrentColumnNumber(P(m_Parser))) + 1;
        const XML_LChar* why = XML_ErrorString(XML_GetErrorCode(P(m_Parser)));
        m_ErrorText = why ? why : "";
        NoteFailure("line %lu, column %lu: %.200s", static_cast<unsigned long>(m_ErrorLine),
                    static_cast<unsigned long>(m_ErrorColumn), m_ErrorText.empty() ? "not well-formed" : m_ErrorText.c_str());
        return XMLErrorName(XML_GetErrorCode(P(m_Parser)));
    }
    return nullptr;
}

ErrName CXMLReader::ParseChunks(size_t chunkSize, const ChunkReader& read) {
    if (!m_Parser) return NoParser();
    if (chunkSize == 0 || chunkSize > static_cast<size_t>(INT_MAX)) return ERR_BADPARAMS;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunkSize]);
    if (!buffer) return ERR_ALLOCFAIL;
    for (;;) {
        size_t count = 0;
        bool last = false;
        if (ErrName err = read(buffer.get(), chunkSize, &count, &last)) return err;
        if (count > chunkSize) return ERR_READFAIL;
        // A source that runs dry still owes expat the final call: without it a truncated
        // document (an unclosed element, an empty file) would pass as success.
        if (count == 0) last = true;
        if (ErrName err = Feed(buffer.get(), count, last)) return err;
        if (last) return nullptr;
    }
}

ErrName CXMLReader::ParseBuffer(const char* data, size_t size, size_t chunkSize) {
    if (!m_Parser) return NoParser();
    if (chunkSize == 0 || chunkSize > static_cast<size_t>(INT_MAX)) return ERR_BADPARAMS;
    // The chunks go to expat where they lie (expat keeps what it needs of them).
    size_t pos = 0;
    // The body runs at least once, so an empty buffer still makes the final call and gets expat's
    // error. 5000 bytes in chunks of 2048 go as 2048, 2048 and 904, the last with the final flag.
    do {
        const size_t take = std::min(size - pos, chunkSize);
        if (ErrName err = Feed(data + pos, take, pos + take == size)) return err;
        pos += take;
    } while (pos < size);
    return nullptr;
}

// ---- escapes and small converters

std::string EscapeXMLText(const char* text) {
    // The result has no quote mark, ampersand, angle bracket or line break left, so it can stand
    // in a double-quoted attribute; an XML parser would turn raw line breaks there into blanks.
    // Tabs and high bytes pass unchanged.
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        switch (*text) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\'"; break;
        case '&': out += "\\a"; break;
        case '<': out += "\\l"; break;
        case '>': out += "\\g"; break;
        // Doubling keeps a literal backslash followed by n apart from an escaped line break when
        // the text is read back.
        case '\\': out += "\\\\"; break;
        default: out += *text;
        }
    }
    return out;
}

std::string UnescapeXMLText(const char* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        if (*text != '\\') {
            out += *text;
            continue;
        }
        // Steps onto the character behind the backslash. If that is the terminator the function
        // must return at once, since the loop's own step would go past the end.
        char c = *++text;
        switch (c) {
        case '\'': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'a': out += '&'; break;
        case 'g': out += '>'; break;
        case 'l': out += '<'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 0: return out;  // a backslash at the very end ends the text
        default: break;      // unknown escapes are dropped with their backslash
        }
    }
    return out;
}

// The first match in document order wins, which matters because XML allows names that differ only
// in case side by side. The returned pointer is the element's own, so it lasts no longer than the
// element's data.
const char* FindXMLAttribute(const TXMLElement* element, const char* name) {
    if (!element || !name) return nullptr;
    for (uint32_t i = 0; i < element->attributeCount; ++i)
        if (StrCompareNoCase(element->attributes[i].name, name) == 0) return element->attributes[i].value;
    return nullptr;
}

// Accepts an optional sign and then digits up to the end of the text; blanks are refused, so
// ReadXMLColor trims first. On failure out is left alone, and a null out makes this a mere check.
ErrName XMLAttrToInt(const char* text, int32_t* out) {
    if (!text) return ERR_XML_NOT_INT;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!(*p >= '0' && *p <= '9')) return ERR_XML_NOT_INT;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Lets through one more than INT32_MAX, since 2147483648 is needed for -2147483648; the
        // test after the sign refuses it for positive input. Stopping here also keeps v from
        // overflowing on long digit strings.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) return ERR_XML_NOT_INT;
    }
    if (*p) return ERR_XML_NOT_INT;
    if (negative) v = -v;
    if (v > INT32_MAX) return ERR_XML_NOT_INT;
    if (out) *out = static_cast<int32_t>(v);
    return nullptr;
}

// Works in place. "  12 " gives n 4 and start 2, so two characters move to the front; memmove is
// used because the ranges can overlap. A text of blanks only becomes empty.
void TrimXMLBlanks(char* text) {
    if (!text) return;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t n = std::strlen(text);
    while (n > 0 && blank(text[n - 1])) --n;
    size_t start = 0;
    while (start < n && blank(text[start])) ++start;
    std::memmove(text, text + start, n - start);
    text[n - start] = 0;
}

// Belongs in the begin event of the colour element, because it silences whichever element is
// innermost. out is written only when all checks pass.
ErrName ReadXMLColor(CXMLReader* reader, TXMLElement* element, uint8_t out[4]) {
    // The colour element has no children worth delivering: stop its sub-tree here.
    if (reader) {
        reader->SetCallback(nullptr);
    }
    if (!element) return ERR_BADPARAMS;
    // Tests the number alone: "red", "green" and "dummy" get past it, and the absent "blue" is
    // caught below by its -1.
    if (element->attributeCount < 3) return ERR_XML_NOT_ENOUGH_ATTR;
    // -1 marks a component not yet seen; "dummy" is optional and starts at 0.
    int32_t values[4] = {-1, -1, -1, 0};  // red, green, blue, dummy
    static const char* const kNames[4] = {"red", "green", "blue", "dummy"};
    for (uint32_t i = 0; i < element->attributeCount; ++i) {
        const TXMLAttribute& a = element->attributes[i];
        for (int k = 0; k < 4; ++k) {
            // The comparison is exact, unlike FindXMLAttribute: "Red" is not taken for "red".
            if (std::strcmp(a.name, kNames[k]) != 0) continue;
            std::string v = a.value;
            TrimXMLBlanks(v.data());
            int32_t n = 0;
            if (XMLAttrToInt(v.c_str(), &n) || n < 0 || n > 255) return ERR_XML_NOT_BYTE;
            values[k] = n;
        }
    }
    for (int k = 0; k < 3; ++k)
        if (values[k] < 0) return ERR_XML_NOT_BYTE;
    if (out) {
        // The bytes are stored as blue, green, red, dummy: red 255, green 128 and blue 0 give 0,
        // 128, 255, 0.
        out[0] = static_cast<uint8_t>(values[2]);
        out[1] = static_cast<uint8_t>(values[1]);
        out[2] = static_cast<uint8_t>(values[0]);
        out[3] = static_cast<uint8_t>(values[3]);
    }
    return nullptr;
}
