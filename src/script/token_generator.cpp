// token_generator.cpp -- scanning script texts into tokens.
#include "script/token_generator.h"

#include "engine/core/memory.h"

#include <algorithm>
#include <cstring>

// Turns script text into tokens written to a caller's byte buffer, and offers raw character reads
// over the same text. NextToken drives the scan: it skips blanks and comments, notes where the
// token starts, then tries symbols, identifiers, numbers and strings in that order; the Token
// readers decode the result. Scanning moves one shared cursor through Peek and Advance, so raw
// reads and token reads can be mixed. CTokenSymbols is the sorted index behind symbol matching.
// Install it before scanning: without it keywords come out as identifiers and punctuation as
// unknown characters.
const char ERR_NOTENOUGHSIZE[] = "NOTENOUGHSIZE";
const char ERR_UNKNOWNCHAR[] = "UNKNOWNCHAR";
const char ERR_NOTVALIDCONST[] = "NOTVALIDCONST";
const char ERR_EXPECTED_INVERTED_COMMAS[] = "EXPECTED_INVERTED_COMMAS";
const char ERR_EXPECTEDCOMMENTEND[] = "EXPECTEDCOMMENTEND";
const char ERR_ENDOFLINE[] = "ENDOFLINE";

// The scanner never reads this table itself; a keyword is recognised only when the installed
// symbol list contains it.
const ScriptKeyword kScriptKeywords[20] = {
    {".", kSymDot},           {",", kSymComma},      {";", kSymSemicolon}, {"(", kSymLParen},
    {")", kSymRParen},        {"[", kSymLBracket},   {"]", kSymRBracket},  {"{", kSymLBrace},
    {"}", kSymRBrace},        {"if", kSymIf},        {"then", kSymThen},   {"else", kSymElse},
    {"while", kSymWhile},     {"do", kSymDo},        {"return", kSymReturn}, {"false", kSymFalse},
    {"true", kSymTrue},       {"break", kSymBreak},  {"continue", kSymContinue}, {"for", kSymFor},
};

namespace {

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(int c) { return IsLetter(c) || c == '_'; }
// Must accept the same characters as CTokenSymbols::IsWordChar, which decides whether a word
// symbol such as "if" runs on into an identifier.
bool IsIdentChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == ':'; }
int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

uint32_t TokenKind(const uint8_t* buffer) {
    uint32_t v;
    std::memcpy(&v, buffer, 4);
    return v;
}
int32_t TokenInt(const uint8_t* buffer) {
    int32_t v;
    std::memcpy(&v, buffer + 4, 4);
    return v;
}
double TokenFloat(const uint8_t* buffer) {
    // The payload starts at offset 4, which need not be aligned for a double, so it is copied out
    // rather than read through a cast pointer.
    double v;
    std::memcpy(&v, buffer + 4, 8);
    return v;
}
const char* TokenText(const uint8_t* buffer) {
    // String characters start after the kind and the length word (offset 8); identifiers have no
    // length word and start at 4. Other kinds carry no text.
    return reinterpret_cast<const char*>(buffer + (TokenKind(buffer) == kTokString ? 8 : 4));
}
uint32_t TokenStringLength(const uint8_t* buffer) {
    uint32_t v;
    std::memcpy(&v, buffer + 4, 4);
    return v - 1;
}

CTokenGenerator::CTokenGenerator(const char* text, size_t length, bool ownsText, int tabWidth)
    : m_Text(text), m_End(text ? length : 0), m_OwnsText(ownsText), m_TabWidth(tabWidth) {
    if (!m_Text) m_Text = "";
}

CTokenGenerator::CTokenGenerator(const char* text, bool ownsText, int tabWidth)
    : CTokenGenerator(text, text ? std::strlen(text) : 0, ownsText, tabWidth) {}

CTokenGenerator::~CTokenGenerator() {
    if (m_OwnsText) GetMemoryManager()->Free(const_cast<char*>(m_Text));
}

CTokenSymbols::CTokenSymbols(const ScriptSymbolList& symbols) {
    std::vector<uint32_t> order;
    order.reserve(symbols.size());
    size_t characters = 0;
    for (uint32_t i = 0; i < symbols.size(); ++i) {
        // An empty text has no first byte to group by.
        if (symbols[i].first.empty()) continue;
        order.push_back(i);
        characters += symbols[i].first.size();
    }
    // By first byte; within it descending byte order (a text before its own prefixes), and of
    // equal texts the later first.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const std::string& x = symbols[a].first;
        const std::string& y = symbols[b].first;
        if (x[0] != y[0]) return static_cast<uint8_t>(x[0]) < static_cast<uint8_t>(y[0]);
        const int c = x.compare(y);
        // Descending order puts "==" before "=", so the first hit in Match is the longest one. For
        // equal texts the higher list index wins, which is how a later entry shadows an earlier
        // one.
        return c != 0 ? c > 0 : a > b;
    });
    m_Text.reserve(characters);
    m_Entries.reserve(order.size());
    for (uint32_t i : order) {
        const std::string& text = symbols[i].first;
        m_Entries.push_back({static_cast<uint32_t>(m_Text.size()), static_cast<uint32_t>(text.size()),
                             symbols[i].second, IsIdentStart(static_cast<uint8_t>(text[0]))});
        m_Text += text;
        // Counts each group one slot up, so that the running sum below turns counts into start
        // offsets. With three entries before '=' (61) and two in its group, m_First[61] becomes 3
        // and m_First[62] becomes 5.
        ++m_First[static_cast<uint8_t>(text[0]) + 1];
    }
    for (int b = 0; b < 256; ++b) m_First[b + 1] += m_First[b];
}

bool CTokenGenerator::SetSymbols(const ScriptSymbolList& symbols) {
    try {
        ShareSymbols(std::make_shared<const CTokenSymbols>(symbols));
    } catch (const std::bad_alloc&) {
        // A failed build also drops any index installed before, leaving the generator not ready.
        ShareSymbols(nullptr);
        return false;
    }
    return true;
}

void CTokenGenerator::ShareSymbols(std::shared_ptr<const CTokenSymbols> symbols) {
    m_Symbols = std::move(symbols);
    m_Ready = m_Symbols != nullptr;
}

int CTokenGenerator::Peek(size_t ahead) const {
    size_t at = m_Pos + ahead;
    // 0 stands for the end, and a NUL inside the text reads the same, so it stops the scan there
    // too.
    if (at >= m_End) return 0;
    // The unsigned cast keeps bytes from 128 up positive, so they can index tables and compare
    // equal to delimiters cast the same way.
    return static_cast<uint8_t>(m_Text[at]);
}

bool CTokenGenerator::AtLineEnd() const { return Peek() == '\r' || Peek() == '\n'; }

void CTokenGenerator::Advance() {
    int c = Peek();
    if (c == 0) return;
    if (c == '\r' || c == '\n') {
        ++m_Pos;
        int d = Peek();
        // Only a differing second character joins the pair: CR LF is one line end, LF LF is two.
        if ((d == '\r' || d == '\n') && d != c) ++m_Pos;
        ++m_Line;
        m_Column = 1;
        return;
    }
    ++m_Pos;
    // A tab adds the full width instead of rounding to a tab stop: from column 3 with width 4 it
    // goes to 7.
    m_Column += c == '\t' ? m_TabWidth : 1;
}

ErrName CTokenGenerator::SkipBlanksAndComments() {
    for (;;) {
        int c = Peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            Advance();
        } else if (c == '/' && Peek(1) == '/') {
            // A backslash right before the line end carries the comment onto the next line.
            int last = 0;
            while (Peek() != 0) {
                if (AtLineEnd()) {
                    Advance();
                    if (last != '\\') break;
                    // Forgets the backslash, so an empty line right after a continued one ends the
                    // comment.
                    last = 0;
                    continue;
                }
                last = Peek();
                Advance();
            }
        } else if (c == '/' && Peek(1) == '*') {
            Advance();
            Advance();
            for (;;) {
                if (Peek() == 0) return ERR_EXPECTEDCOMMENTEND;
                if (Peek() == '*' && Peek(1) == '/') {
                    Advance();
                    Advance();
                    break;
                }
                Advance();
            }
        } else {
            return nullptr;
        }
    }
}

uint32_t CTokenGenerator::MatchSymbol(size_t* length) const {
    if (!m_Symbols || m_Pos >= m_End) return 0;
    return m_Symbols->Match(m_Text + m_Pos, m_End - m_Pos, [this](size_t ahead) { return Peek(ahead); }, length);
}

bool CTokenGenerator::RestoreState(const TState& state) {
    // Only the position is checked; line and column are taken over as given. The symbol index is
    // not part of a state.
    if (state.pos > m_End) return false;
    m_Pos = state.pos;
    m_Line = state.line;
    m_Column = state.column;
    m_TokenLine = state.tokenLine;
    m_TokenColumn = state.tokenColumn;
    m_LastError = nullptr;
    return true;
}

ErrName CTokenGenerator::NextToken(uint8_t* buffer, size_t size) {
    if (ErrName err = SkipBlanksAndComments()) return Fail(err);
    // Recorded after the blanks, so GetPosition gives the token's first character even when
    // reading it fails below.
    m_TokenLine = m_Line;
    m_TokenColumn = m_Column;
    int c = Peek();
    if (c == 0) return Fail(ERR_EOF);
    if (size < 4) return Fail(ERR_NOTENOUGHSIZE);

    size_t symLength = 0;
    // Symbols come before identifiers, otherwise every keyword would be read as a name. Id 0 means
    // no match.
    if (uint32_t id = MatchSymbol(&symLength)) {
        // Stepping with Advance rather than adding to m_Pos keeps the column right.
        for (size_t i = 0; i < symLength; ++i) Advance();
        PutU32(buffer, id);
        return Fail(nullptr);
    }
    if (IsIdentStart(c)) {
        size_t start = m_Pos;
        while (IsIdentChar(Peek())) Advance();
        size_t n = m_Pos - start;
        // Needs 4 bytes of kind, n characters and a NUL, so "abc" takes 8. Testing size first
        // keeps the unsigned subtraction from wrapping. The name is already consumed on failure; a
        // retry needs a state saved before the call.
        if (size < 5 || n > size - 5) return Fail(ERR_NOTENOUGHSIZE);
        PutU32(buffer, kTokIdent);
        std::memcpy(buffer + 4, m_Text + start, n);
        buffer[4 + n] = 0;
        return Fail(nullptr);
    }
    if (IsDigit(c)) return Fail(ReadNumber(buffer, size));
    if (c == '"' || c == '\'') return Fail(ReadString(buffer, size));
    // The unknown character is consumed, so repeated calls make progress.
    Advance();
    return Fail(ERR_UNKNOWNCHAR);
}

ErrName CTokenGenerator::ReadNumber(uint8_t* buffer, size_t size) {
    uint32_t value = 0;
    // Without a hexadecimal digit after the "x" this is not a hexadecimal number: "0xg" gives the
    // integer 0 and leaves "xg" for the next token.
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X') && HexValue(Peek(2)) >= 0) {
        Advance();
        Advance();
        while (HexValue(Peek()) >= 0) {
            // Unsigned arithmetic wraps, so 0xFFFFFFFF is accepted and TokenInt reads it as -1.
            value = value * 16 + static_cast<uint32_t>(HexValue(Peek()));
            Advance();
        }
    } else {
        while (IsDigit(Peek())) {
            value = value * 10 + static_cast<uint32_t>(Peek() - '0');
            Advance();
        }
        // The point alone makes a float, so "7." is 7.0. For "12.50" the loop adds 5 * 0.1 and 0 *
        // 0.01 to 12.
        if (Peek() == '.') {
            Advance();
            double f = static_cast<double>(value);
            double scale = 0.1;
            while (IsDigit(Peek())) {
                f += (Peek() - '0') * scale;
                scale *= 0.1;
                Advance();
            }
            if (size < 12) return ERR_NOTENOUGHSIZE;
            PutU32(buffer, kTokFloat);
            std::memcpy(buffer + 4, &f, 8);
            return nullptr;
        }
    }
    if (size < 8) return ERR_NOTENOUGHSIZE;
    PutU32(buffer, kTokInteger);
    PutU32(buffer + 4, value);
    return nullptr;
}

ErrName CTokenGenerator::ReadString(uint8_t* buffer, size_t size) {
    const int quote = Peek();
    Advance();
    size_t capacity = size >= 9 ? size - 9 : 0;
    uint8_t* out = buffer + 8;
    size_t n = 0;
    ErrName err = nullptr;
    for (;;) {
        int c = Peek();
        // An unclosed string reports this error even if a bad escape or a full buffer was noted
        // earlier. The line end stays unread.
        if (c == 0 || AtLineEnd()) return ERR_EXPECTED_INVERTED_COMMAS;
        Advance();
        if (c == quote) break;
        if (err) continue;  // after a bad escape: only looking for the closing quote
        uint32_t code = static_cast<uint32_t>(c);
        if (c == '\\') {
            int e = Peek();
            if (e == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
                Advance();
                Advance();
                int digits = 0;
                code = 0;
                while (HexValue(Peek()) >= 0) {
                    // At most four digits are taken, and hexadecimal letters that follow count as
                    // digits: "\0x41" is 65, but "\0x41B" is 1051 and fails the range check below.
                    if (++digits > 4) break;
                    code = code * 16 + static_cast<uint32_t>(HexValue(Peek()));
                    Advance();
                }
                if (digits == 0 || digits > 4) err = ERR_NOTVALIDCONST;
            } else if (IsDigit(e)) {
                code = 0;
                while (IsDigit(Peek())) {
                    // Stops growing once past 16 bits, so a long run of digits cannot wrap round
                    // to a valid code; the remaining digits are still consumed.
                    if (code < 0x10000) code = code * 10 + static_cast<uint32_t>(Peek() - '0');
                    Advance();
                }
            } else {
                switch (e) {
                    case '"': code = 34; break;
                    case '\'': code = 39; break;
                    case '?': code = 63; break;
                    case '\\': code = 92; break;
                    case 'a': code = 7; break;
                    case 'b': code = 8; break;
                    case 'f': code = 12; break;
                    case 'n': code = 10; break;
                    case 'r': code = 13; break;
                    case 't': code = 9; break;
                    case 'v': code = 11; break;
                    default: err = ERR_NOTVALIDCONST; break;
                }
                // The character after the backslash is consumed unless the line or text ends.
                if (e != 0 && e != '\r' && e != '\n') Advance();
            }
            // A character is one byte: "\255" is accepted, "\300" is not.
            if (!err && code >= 256) err = ERR_NOTVALIDCONST;
            if (err) continue;
        }
        if (n >= capacity) {
            // The scan goes on to the closing quote, so the next call does not start in the middle
            // of the string.
            err = ERR_NOTENOUGHSIZE;
            continue;
        }
        out[n++] = static_cast<uint8_t>(code);
    }
    if (err) return err;
    PutU32(buffer, kTokString);
    PutU32(buffer + 4, static_cast<uint32_t>(n + 1));
    out[n] = 0;
    return nullptr;
}

// A CR LF pair comes back as the CR alone, because Advance consumes both. At the end *out is left
// untouched.
ErrName CTokenGenerator::ReadChar(char* out) {
    int c = Peek();
    if (c == 0) return Fail(ERR_EOF);
    *out = static_cast<char>(c);
    Advance();
    return Fail(nullptr);
}

// Only NextToken and RestoreState move this position; the raw readers do not. Either pointer may
// be null.
void CTokenGenerator::GetPosition(uint32_t* line, uint32_t* column) const {
    if (line) *line = m_TokenLine;
    if (column) *column = m_TokenColumn;
}

const char* CTokenGenerator::GetSourceName() const { return ""; }

ErrName CTokenGenerator::ReadUntil(char* buffer, size_t size, char delimiter) {
    if (size == 0) return Fail(ERR_NOTENOUGHSIZE);
    size_t n = 0;
    buffer[0] = 0;
    for (;;) {
        int c = Peek();
        if (c == 0) return Fail(ERR_EOF);
        // Tested before the line end and the size, so a line-end character can serve as delimiter
        // and a size of 4 still accepts three characters followed by the delimiter.
        if (c == static_cast<uint8_t>(delimiter)) {
            Advance();
            return Fail(nullptr);
        }
        if (AtLineEnd()) return Fail(ERR_ENDOFLINE);
        // The character that did not fit stays unread, and the buffer holds what was read so far,
        // terminated, so a caller can continue with another call.
        if (n + 1 >= size) return Fail(ERR_NOTENOUGHSIZE);
        buffer[n++] = static_cast<char>(c);
        buffer[n] = 0;
        Advance();
    }
}

ErrName CTokenGenerator::SkipTo(char c) {
    for (;;) {
        int d = Peek();
        if (d == 0) return Fail(ERR_EOF);
        Advance();
        if (d == static_cast<uint8_t>(c)) return Fail(nullptr);
    }
}

ErrName CTokenGenerator::SkipLine() {
    for (;;) {
        if (Peek() == 0) return Fail(ERR_EOF);
        // Must be asked before Advance, which moves past the line end.
        bool end = AtLineEnd();
        Advance();
        if (end) return Fail(nullptr);
    }
}
