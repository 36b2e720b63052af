// rm_numbers.h -- the one reader of numbers for the random map generator's files: the template
// (".rm.xml"), the generator script ("data/randommap/placeobjects.xml") and the settlement
// templates ("data/random_map.obj.xml").
//
// Every number of these files is read here, each with the range that the code using it can
// take: a count or a size no larger than the map can hold, a float finite and of a size that
// stays finite through the arithmetic that follows. The syntax stays as lenient as the files
// have always been (blanks before the number, text after it ignored, a value that is no number
// left to the caller's rule); a number outside its range refuses the whole file. The first
// refusal is kept with the file's name, the element, the attribute and the reason, noted with
// NoteFailure, and answered as "OUTOFRANGE" by the reader's caller: the user sees one line that
// names the file and the reason.
#pragma once

#include "engine/core/errors.h"
#include "engine/files/xml_reader.h"

#include <cstdint>
#include <string>

// What an attribute held.
enum class ERmNumber {
    kAbsent,    // no such attribute
    kNoNumber,  // text that does not start with a number
    kRead,      // a number in range, stored
    kRefused,   // a number out of range (or not finite): the file is refused
};

// Integer and float ranges, inclusive.
struct TRmIntRange {
    int64_t lo, hi;
};
struct TRmFloatRange {
    float lo, hi;
};

// A decimal integer after leading blanks (an optional sign, then digits) and where the digits
// end; false when the text does not start with one. Values beyond 64 bits saturate (they are
// out of every range).
bool ParseRmInt(const std::string& text, int64_t* out, bool* whole = nullptr);
// A float in the C locale after leading blanks, whatever the process's locale; false when the
// text does not start with one. "inf" and "nan" are read (and refused by every range).
bool ParseRmFloat(const std::string& text, float* out, bool* whole = nullptr);

class CRmNumbers {
public:
    // `file` names the file in the refusal.
    explicit CRmNumbers(std::string file) : m_File(std::move(file)) {}

    // The attribute `name` of e (names without case, the last of a repeated one, the value
    // unescaped). kRead stores the value; the other outcomes leave *out as it was. With
    // `whole`, text after the number makes it no number.
    ERmNumber Int(const TXMLElement* e, const char* name, TRmIntRange range, int32_t* out, bool whole = false);
    ERmNumber Float(const TXMLElement* e, const char* name, TRmFloatRange range, float* out);

    // Null, or "OUTOFRANGE" once a number was refused (the first refusal is the one noted).
    ErrName Error() const { return m_Error; }
    const std::string& Reason() const { return m_Reason; }
    const std::string& File() const { return m_File; }
    void SetFile(std::string file) { m_File = std::move(file); }
    void Clear() {
        m_Error = nullptr;
        m_Reason.clear();
    }

private:
    void Refuse(const TXMLElement* e, const char* name, const std::string& value, const std::string& why);

    std::string m_File;
    ErrName m_Error = nullptr;
    std::string m_Reason;
};

// The ranges the files share.
namespace rm_ranges {
// Any 32-bit value (flags, seeds, ids that are looked up).
inline constexpr TRmIntRange kAnyInt{INT32_MIN, INT32_MAX};
// A float the generator's arithmetic keeps finite: weights, thresholds, levels.
inline constexpr TRmFloatRange kAnyFloat{-1.0e6f, 1.0e6f};
// A coordinate or distance in map units: the largest map side, either way.
inline constexpr TRmIntRange kMapUnits{-32768, 32768};
// A count of things on a map: no map holds more cells of 32 units than this.
inline constexpr TRmIntRange kMapCount{-1, 1024 * 1024};
}  // namespace rm_ranges
