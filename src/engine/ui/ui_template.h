// ui_template.h -- reading one section of a UI template file: values with references expanded,
// and the small parsers that turn values into numbers, points, colours and style bits.
//
// A template file is an INI file with one section per window or control. A reader stands on a
// control's own section and may take missing keys from the section its "Template" key names,
// in the same file ("Base") or another one ("other.ini, Base"); that chain is one level deep.
// The files of such references come from the resource cache (type 7) and stay locked while
// the reader stands on the section.
//
// Values are expanded in two passes before they are parsed:
//   %key%   the key's value in the parameter section (else in that section's own template),
//           the empty text when neither has it; the inserted text is scanned again, so
//           references inside it expand in turn. "%%" is one percent sign. A percent sign
//           without a closing one ends the expansion at once: the rest, expressions included,
//           stays as written.
//   #expr#  integer arithmetic, strictly left to right, over numbers and the functions
//           left/top/right/bottom/width/height(section) and id(section), which read the
//           rectangles and ids written in other sections of the same file. "##" is one sign.
// A value whose expansion replaced anything is cached in the own section under ";" + key, so
// that later expressions see the expanded rectangle of a control that was already read.
//
// Expansion is bounded: a value never grows past its buffer ("BUFFERTOOSMALL"; the unbounded
// string form stops at kTemplateTextMax characters), and a value that needs more than
// kTemplateMaxReferences references -- a key whose value refers back to itself, directly or
// through other keys -- answers "INVALIDFORMAT" instead of expanding for ever.
//
// Main thread only: the debug flag, the last section the debug listing printed and the cached
// values are process-wide or live in the INI object.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/graphics/palette.h"

#include <cstdint>
#include <string>
#include <string_view>

class CBitmap;
class CHashIni;
struct TUITypeEntry;  // an entry of the template loaders' type table

// The longest text the unbounded form of GetString expands to.
constexpr size_t kTemplateTextMax = 4096;
// The most %key% references one value may expand.
constexpr uint32_t kTemplateMaxReferences = 256;
// The buffer size the reader uses for "Template" values.
constexpr uint32_t kTemplateNameSize = 512;

// A style word of a control type and its bits.
struct TStyleWord {
    const char* name;
    uint32_t value;
};
struct TStyleTable {
    const TStyleWord* words;
    uint32_t count;
};

// The template debug flag: with it set, every expanded value goes to the debug trace under its
// section's name, and failed rectangle and id look-ups are reported there.
bool TemplateDebug();
void SetTemplateDebug(bool on);
// Flag off and the last printed section forgotten; for tests.
void ResetTemplateDebug();

// Cuts the next item of a "," or ";" separated list: blanks and tabs before the item are
// skipped, the item runs up to the separator (blanks before it included) or the end, and *rest
// starts behind the separator with its blanks skipped. Answers whether a separator followed;
// without one *rest is empty.
bool NextToken(std::string_view text, std::string_view* item, std::string_view* rest);
// Numbers are read from the start of the text (after blanks); text behind them is ignored, an
// empty text is no number. "0x" (lower case) and hex digits, else decimal.
// Unsigned: a decimal with an optional sign, held at 0xFFFFFFFF beyond the range.
int ParseLong(std::string_view text, uint32_t* out);
// Signed: held within the signed 32-bit range.
int ParseSignedLong(std::string_view text, int32_t* out);
// 16 bits of a hex number or of a signed decimal.
int ParseShort(std::string_view text, int16_t* out);
// Hex or unsigned decimal below 256.
int ParseByte(std::string_view text, uint8_t* out);
// "x, y": x is stored when it is a number, y only when both are; 1 when both were.
int ParsePoint(std::string_view text, int16_t* x, int16_t* y);
// "r, g, b": the fourth byte is cleared, then red, green and blue are stored in turn up to the
// first component that is not a byte; 1 only when all three were.
int ParseColor(std::string_view text, TColor* out);
// Style words and numbers: each item or-s its bits into *style, or clears them behind a "!".
// Words compare ignoring ASCII case and the last matching word counts; an item that is no word
// of non-zero value and no non-zero number goes to the debug trace as "Unknown style: ...".
// Answers 0 only without text.
int ParseStyle(const char* text, uint32_t* style, const TStyleTable* table);

// Evaluates the text between two number signs over the rectangles and ids of `ini`.
// "INVALIDFORMAT" for an unknown character, a function without "(", ")" or section name,
// trailing text, or a section without a usable rectangle or id.
ErrName EvaluateTemplateExpression(const CHashIni* ini, std::string_view text, int32_t* out);

class CUITemplate {
public:
    // Positions the reader on the parameter section, then on the own section; their errors are
    // not reported (a failed step leaves that section empty).
    CUITemplate(CHashIni* ini, const char* paramSection, const char* section);
    CUITemplate(const CUITemplate&) = delete;
    CUITemplate& operator=(const CUITemplate&) = delete;
    // Gives the template files back to the resource cache.
    ~CUITemplate();

    // "\"Unknown error\"" without INI or name, "NOTFOUND" when the section (or the section its
    // "Template" names) does not exist; a template file's load error as the cache answers it.
    ErrName SetSection(const char* name);
    // As SetSection; an empty or missing name leaves the reader without parameter section.
    ErrName SetParamSection(const char* name);

    // The expanded value: "NOTFOUND" when neither the own nor the template section has the
    // key, "BUFFERTOOSMALL" when it does not fit size - 1 characters (size 0 holds nothing),
    // "\"Unknown error\"" without INI or own section. The buffer is emptied first.
    ErrName GetString(const char* key, char* buffer, uint32_t size);
    // The same without a caller's limit (up to kTemplateTextMax characters).
    ErrName GetString(const char* key, std::string* out);

    // The Get operations answer 1 when the key was found and read, else 0 with the output left
    // as it was (a colour may be partly written).
    int GetLong(const char* key, uint32_t* out);
    int GetSignedLong(const char* key, int32_t* out);
    int GetShort(const char* key, int16_t* out);
    int GetColor(const char* key, TColor* out);
    // A number, or the name of a section whose "Id" is read.
    int GetId(const char* key, uint32_t* out);
    // The value as a resource name loaded through the resource cache; *out is null first. The
    // caller gives the object back to the cache (Free with the same type).
    int GetResource(const char* key, uint32_t type, void** out);
    // "name, x, y": the bitmap through the cache (type 25, given back with that type); x and y
    // are written only where they are numbers. 1 when the bitmap was loaded.
    int GetImage(const char* key, CBitmap** out, TPoint16* keyPoint);

    // Expands the text in place (see the header note); the text may grow to limit - 1
    // characters. *expanded tells whether a percent or number sign was met.
    ErrName ExpandValue(std::string* text, size_t limit, bool* expanded);

    CHashIni* Ini() const { return m_Ini; }
    const std::string& Section() const { return m_Section; }
    const std::string& TemplateSection() const { return m_TemplateSection; }
    const std::string& ParamSection() const { return m_ParamSection; }
    const std::string& ParamTemplateSection() const { return m_ParamTemplateSection; }
    CHashIni* TemplateIni() const { return m_TemplateIni; }

    // Set by the loaders before a type's loader runs; its style words are the table the
    // loaders give ParseStyle.
    const TUITypeEntry* typeEntry = nullptr;

private:
    // GetString with the text's room: limit - 1 characters.
    ErrName Read(const char* key, std::string* out, size_t limit);
    // Resolves a "Template" value into a section name and, when it names a file, that file.
    ErrName ResolveTemplate(const std::string& value, CHashIni** outIni, std::string* outSection);
    // The raw value of a %key% reference, or null.
    const char* ParamValue(const std::string& key) const;

    CHashIni* m_Ini = nullptr;
    std::string m_Section;
    CHashIni* m_TemplateIni = nullptr;
    std::string m_TemplateSection;
    std::string m_ParamSection;
    CHashIni* m_ParamTemplateIni = nullptr;
    std::string m_ParamTemplateSection;
};
