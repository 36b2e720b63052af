// token_generator.h -- the tokens of the script language.
//
// A token generator reads one source text and hands out one token at a time into a caller's
// buffer: a u32 kind, then its payload (native byte order; the buffer never leaves the process):
//
//   kTokInteger  0x1001   i32 value (decimal or "0x" hexadecimal, kept modulo 2^32)
//   kTokFloat    0x1002   f64 value ("12.50"; no sign, no exponent)
//   kTokString   0x1003   u32 length + 1, the characters, a NUL
//   kTokIdent    0x1004   the characters, a NUL (":" continues an identifier: point::Len)
//   symbol id             nothing (punctuation, keywords, type names, operator texts)
//
// The vocabulary is not fixed here: symbols come from the engine's symbol table, installed with
// SetSymbols once every module has registered. Symbols are matched longest-text-first per first
// character ("==" before "="), and a symbol spelled with letters only matches as a whole word
// ("iffy" and "int2" are identifiers). The matching index (CTokenSymbols) never changes once
// built, so the compiler builds it once and every generator it makes shares it (ShareSymbols);
// SetSymbols builds a generator's own.
//
// Every failure is an error name; nothing reads past the text's end. Lines count from 1 and
// columns from 1; a tab advances the column by the tab width.
#pragma once

#include "engine/core/errors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kTokInteger = 0x1001;
constexpr uint32_t kTokFloat = 0x1002;
constexpr uint32_t kTokString = 0x1003;
constexpr uint32_t kTokIdent = 0x1004;
// The compiler's own kind for the end of the text (the generator answers ERR_EOF).
constexpr uint32_t kTokEnd = 0x1232;

// Fixed symbol ids.
constexpr uint32_t kSymDot = 0x20001;
constexpr uint32_t kSymComma = 0x20002;
constexpr uint32_t kSymSemicolon = 0x20003;
constexpr uint32_t kSymLParen = 0x20004;
constexpr uint32_t kSymRParen = 0x20005;
constexpr uint32_t kSymLBracket = 0x20006;
constexpr uint32_t kSymRBracket = 0x20007;
constexpr uint32_t kSymLBrace = 0x20008;
constexpr uint32_t kSymRBrace = 0x20009;
constexpr uint32_t kSymIf = 0x2000A;
constexpr uint32_t kSymThen = 0x2000B;
constexpr uint32_t kSymElse = 0x2000C;
constexpr uint32_t kSymWhile = 0x2000D;
constexpr uint32_t kSymDo = 0x2000E;
constexpr uint32_t kSymReturn = 0x2000F;
constexpr uint32_t kSymFalse = 0x20012;
constexpr uint32_t kSymTrue = 0x20013;
constexpr uint32_t kSymBreak = 0x20014;
constexpr uint32_t kSymContinue = 0x20015;
constexpr uint32_t kSymFor = 0x20016;
// Type names: kSymTypeFlag | type id. Operator texts: kSymOperatorFlag | index of the first
// operator record with that text. Closing texts of index operators: kSymCloseFlag | index.
constexpr uint32_t kSymTypeFlag = 0x80000;
constexpr uint32_t kSymOperatorFlag = 0x40000;
constexpr uint32_t kSymCloseFlag = 0x100000;

// The fixed head of every symbol table, in table order.
struct ScriptKeyword {
    const char* text;
    uint32_t id;
};
extern const ScriptKeyword kScriptKeywords[20];

// (text, id) pairs; later entries of equal text shadow earlier ones.
using ScriptSymbolList = std::vector<std::pair<std::string, uint32_t>>;

// The symbols a generator matches, indexed by first byte in matching order: per first byte the
// longer of two texts that start alike first, and of equal texts the later one (which shadows the
// earlier). Immutable, so any number of generators may share one.
class CTokenSymbols {
public:
    // Throws std::bad_alloc.
    explicit CTokenSymbols(const ScriptSymbolList& symbols);

    // The id of the symbol whose text starts `text` (`available` bytes readable there) and, for a
    // text of letters, is not followed by an identifier character; 0 and *length untouched when
    // none. `next` answers the byte at an offset (0 past the end).
    template <class NextByte>
    uint32_t Match(const char* text, size_t available, NextByte next, size_t* length) const {
        const uint8_t c = static_cast<uint8_t>(text[0]);
        for (uint32_t at = m_First[c]; at < m_First[c + 1]; ++at) {
            const TEntry& e = m_Entries[at];
            if (e.length > available || std::memcmp(text, m_Text.data() + e.offset, e.length) != 0) continue;
            if (e.word && IsWordChar(next(e.length))) return 0;
            *length = e.length;
            return e.id;
        }
        return 0;
    }
    size_t Count() const { return m_Entries.size(); }

private:
    struct TEntry {
        uint32_t offset;  // into m_Text
        uint32_t length;
        uint32_t id;
        bool word;  // starts with a letter or "_": must not run on into an identifier
    };
    static bool IsWordChar(int c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
    }
    std::string m_Text;  // every symbol's characters, back to back
    std::vector<TEntry> m_Entries;  // grouped by first byte, each group in matching order
    uint32_t m_First[257] = {};     // the group of byte b is [m_First[b], m_First[b + 1])
};

// Token generator errors.
extern const char ERR_NOTENOUGHSIZE[];
extern const char ERR_UNKNOWNCHAR[];
extern const char ERR_NOTVALIDCONST[];
extern const char ERR_EXPECTED_INVERTED_COMMAS[];
extern const char ERR_EXPECTEDCOMMENTEND[];
extern const char ERR_ENDOFLINE[];

// Readers of a filled token buffer.
uint32_t TokenKind(const uint8_t* buffer);
int32_t TokenInt(const uint8_t* buffer);
double TokenFloat(const uint8_t* buffer);
// The text of an identifier or a string constant.
const char* TokenText(const uint8_t* buffer);
// The length of a string constant (it may hold NUL characters written as escapes).
uint32_t TokenStringLength(const uint8_t* buffer);

class CTokenGenerator {
public:
    // Reads `length` bytes of `text` (a NUL ends the text earlier). With `ownsText` the generator
    // frees the text through the memory manager when it is destroyed.
    CTokenGenerator(const char* text, size_t length, bool ownsText, int tabWidth);
    // Over a NUL-terminated text.
    CTokenGenerator(const char* text, bool ownsText, int tabWidth);
    CTokenGenerator(const CTokenGenerator&) = delete;
    CTokenGenerator& operator=(const CTokenGenerator&) = delete;
    virtual ~CTokenGenerator();

    // Builds the generator's own symbol index; false when memory is short.
    virtual bool SetSymbols(const ScriptSymbolList& symbols);
    // Matches against an index built once for many generators (null: no symbols, not ready).
    void ShareSymbols(std::shared_ptr<const CTokenSymbols> symbols);
    // Fills `buffer` with the next token and answers null, or an error name; ERR_EOF at the end.
    virtual ErrName NextToken(uint8_t* buffer, size_t size);
    // The next raw character; ERR_EOF at the end.
    virtual ErrName ReadChar(char* out);
    // Line and start column of the last token.
    virtual void GetPosition(uint32_t* line, uint32_t* column) const;
    // Empty for a text in memory.
    virtual const char* GetSourceName() const;
    virtual bool IsReady() const { return m_Ready; }
    // Raw characters up to `delimiter` (consumed, not stored) into a NUL-terminated buffer;
    // ERR_ENDOFLINE when a line ends first, ERR_NOTENOUGHSIZE when the buffer fills, ERR_EOF at
    // the end of the text.
    virtual ErrName ReadUntil(char* buffer, size_t size, char delimiter);
    // Skips past the next occurrence of `c`; ERR_EOF when there is none.
    virtual ErrName SkipTo(char c);
    // Skips past the next line end; ERR_EOF when there is none.
    virtual ErrName SkipLine();

    ErrName GetLastError() const { return m_LastError; }

    // Where the generator stands in its text. A state taken from a generator over one text can be
    // given to a generator over another text that starts with the same bytes up to that point.
    struct TState {
        size_t pos;
        uint32_t line, column, tokenLine, tokenColumn;
    };
    TState SaveState() const { return {m_Pos, m_Line, m_Column, m_TokenLine, m_TokenColumn}; }
    // False (and nothing changed) for a position beyond this text's end.
    bool RestoreState(const TState& state);

private:
    int Peek(size_t ahead = 0) const;
    // Consumes one character, counting columns and lines (a CR LF or LF CR pair is one end).
    void Advance();
    bool AtLineEnd() const;
    ErrName SkipBlanksAndComments();
    // The symbol id that starts at the current position, or 0.
    uint32_t MatchSymbol(size_t* length) const;
    ErrName ReadString(uint8_t* buffer, size_t size);
    ErrName ReadNumber(uint8_t* buffer, size_t size);
    ErrName Fail(ErrName err) {
        m_LastError = err;
        return err;
    }

    const char* m_Text;
    size_t m_Pos = 0;
    size_t m_End;
    bool m_OwnsText;
    int m_TabWidth;
    uint32_t m_Line = 1;
    uint32_t m_Column = 1;
    uint32_t m_TokenLine = 1;
    uint32_t m_TokenColumn = 1;
    ErrName m_LastError = nullptr;
    bool m_Ready = false;
    std::shared_ptr<const CTokenSymbols> m_Symbols;
};
