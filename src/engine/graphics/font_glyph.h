// font_glyph.h -- anti-aliased glyph fonts read from ".apf" files (tag "ABCF").
//
// File layout (little-endian 32-bit numbers; offsets from the start of the file):
//   header (32 bytes): "ABCF", header block size, info block 1 and 2 offsets (0 = none),
//     default character, flag bits, face count, face directory offset. The header block (the
//     header, the face directory and whatever else belongs to it) is read at load time.
//   face directory entry (20 bytes): first key, third key, second key, face block offset, size.
//   face block: 14 signed metrics (values 0 + 4 are the line height), range count, then per
//     range 16 bytes: glyph page offset, page size, first character, character count.
//   glyph page (offsets from the page start): kerning table offset, pair count, glyph bit area
//     offset and size, then 32 bytes per character: A, B, C (space before the box, box width,
//     space after), box left, top, right, bottom (inclusive, relative to the pen) and the
//     offset of the glyph's bits in the bit area. Kerning pairs are 12 bytes (first, second,
//     amount), sorted, and live in the page of the first character.
//   glyph bits: runs over the box, row by row; a byte is (level << 5) | (count - 1); level 0
//     leaves the target, 7 writes the text colour, 1 to 6 blend with weight level / 7. A
//     glyph's bits end where the next character's begin (the last at the area's size).
//
// The file stays open while the font lives: the face block is read when its face is
// selected, each glyph page when first needed. Every offset, size and count read from the file
// is checked against the block that holds it before it is used, glyph boxes are limited, and
// run decoding stops at the glyph's bit length: a bad page or glyph is treated as missing.
//
// Text is laid out in 16-bit characters: the pen starts with the first character's box (its A
// is not applied); each next character starts at pen + C(prev) + kerning(prev, this) + A(this).
// Arithmetic is in floats and stored positions are rounded.
#pragma once

#include "engine/core/errors.h"
#include "engine/core/geometry.h"
#include "engine/core/object.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDC;
class CFile;

// Face query: the first and third keys compare as floats, the second as an integer.
struct TFaceQuery {
    float first = 0;
    int32_t second = 0;
    float third = 0;
};

constexpr int kGlyphFontMetrics = 14;
// Texts of this many 16-bit characters or more are not laid out.
constexpr int32_t kGlyphTextCapacity = 2048;

class CGlyphFont : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    ~CGlyphFont() override = default;

    // Address of the information block inside the header block, or null (offset 0 or outside
    // the header block). *outSize gets the bytes from there to the header block's end.
    virtual const uint8_t* GetInfoBlock1(uint32_t* outSize = nullptr) const = 0;
    virtual const uint8_t* GetInfoBlock2(uint32_t* outSize = nullptr) const = 0;
    virtual uint32_t GetDefaultChar() const = 0;
    // The selected face's keys (0, 0, 0 without face).
    virtual void GetFace(TFaceQuery* out) const = 0;
    // Null when the face is selected or was loaded; the generic failure when no entry matches
    // or the face block cannot be read.
    virtual ErrName SelectFace(const TFaceQuery& query) = 0;
    virtual bool HasFace(const TFaceQuery& query) const = 0;
    // The 14 metrics of the face (all 0 without face).
    virtual void GetMetrics(float out[kGlyphFontMetrics]) const = 0;
    virtual bool HasFlags(uint32_t mask) const = 0;
    // Whether a range of the face holds the character (no default-character substitution).
    virtual bool HasChar(uint32_t ch) const = 0;
    // A, B, C (0, 0, 0 when not found even through the default character).
    virtual void GetCharABC(uint32_t ch, float out[3]) = 0;
    // left, top, right, bottom (0, 0, -1, -1 when not found).
    virtual void GetCharBox(uint32_t ch, float out[4]) = 0;
    virtual float GetKerning(uint32_t first, uint32_t second) = 0;
    // Draws the glyph with its pen at (x, y) in context coordinates; the generic failure for a
    // character without glyph or a font without renderer.
    virtual ErrName DrawChar(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t pixel) = 0;
    // Lays out `count` characters (-1: up to the terminator). False when count is not below
    // capacity. Outputs (each may be null): copyOut count + 1 characters with a terminator;
    // mapOut the identity 0..count; startsOut and endsOut count + 1 positions; classesOut
    // count + 1 classes (2 spaces, 0 digits, -1 the terminator, 1 anything else).
    virtual bool Layout(const char16_t* text, int32_t count, char16_t* copyOut, int32_t* mapOut, int32_t* startsOut,
                        int32_t* endsOut, int32_t* classesOut, int32_t capacity) = 0;
    // Copies the characters without terminator and answers `out`; null when the text's length
    // is not below capacity.
    virtual char16_t* CopyText(const char16_t* text, char16_t* out, int32_t capacity) = 0;

    // Line height: metrics 0 + 4, rounded.
    int32_t LineHeight() const;
};

class CGlyphRenderer;

class CABCFont : public CGlyphFont {
    ZR_DECLARE_CLASS()
public:
    CABCFont() = default;
    CABCFont(const CABCFont&) = delete;
    CABCFont& operator=(const CABCFont&) = delete;
    ~CABCFont() override;

    // Reads and checks the header block and loads face 0. The font keeps the file (owning it
    // when `owns`). "BADFILEFORMAT" for another tag or a bad header field, read errors as read.
    ErrName Load(CFile* file, bool owns);
    // Convenience for callers that own the file through a unique_ptr: the font takes it.
    ErrName Load(std::unique_ptr<CFile> file);
    void SetRenderer(CGlyphRenderer* renderer) { m_Renderer = renderer; }

    const uint8_t* GetInfoBlock1(uint32_t* outSize = nullptr) const override;
    const uint8_t* GetInfoBlock2(uint32_t* outSize = nullptr) const override;
    uint32_t GetDefaultChar() const override;
    void GetFace(TFaceQuery* out) const override;
    ErrName SelectFace(const TFaceQuery& query) override;
    bool HasFace(const TFaceQuery& query) const override;
    void GetMetrics(float out[kGlyphFontMetrics]) const override;
    bool HasFlags(uint32_t mask) const override;
    bool HasChar(uint32_t ch) const override;
    void GetCharABC(uint32_t ch, float out[3]) override;
    void GetCharBox(uint32_t ch, float out[4]) override;
    float GetKerning(uint32_t first, uint32_t second) override;
    ErrName DrawChar(CDC* dc, int32_t x, int32_t y, uint32_t ch, uint32_t pixel) override;
    bool Layout(const char16_t* text, int32_t count, char16_t* copyOut, int32_t* mapOut, int32_t* startsOut,
                int32_t* endsOut, int32_t* classesOut, int32_t capacity) override;
    char16_t* CopyText(const char16_t* text, char16_t* out, int32_t capacity) override;

    int32_t FaceCount() const;

private:
    struct TGlyphRef {
        const uint8_t* record = nullptr;  // the character's 32-byte record
        const uint8_t* bits = nullptr;
        uint32_t bitLength = 0;
        const uint8_t* page = nullptr;
        uint32_t pageSize = 0;
    };
    ErrName LoadFace(int32_t index);
    bool FaceMatches(int32_t index, const TFaceQuery& query) const;
    // The range that holds ch, or -1.
    int32_t FindRange(uint32_t ch) const;
    const std::vector<uint8_t>* LoadPage(int32_t range);
    bool FindGlyphExact(uint32_t ch, TGlyphRef* out);
    // ch, else the default character.
    bool FindGlyph(uint32_t ch, TGlyphRef* out);
    const uint8_t* InfoBlock(uint32_t headerOffset, uint32_t* outSize) const;
    uint32_t RangeCount() const;

    CFile* m_File = nullptr;
    bool m_OwnsFile = false;
    std::vector<uint8_t> m_Header;
    CGlyphRenderer* m_Renderer = nullptr;
    int32_t m_Face = -1;  // index of the selected directory entry
    std::vector<uint8_t> m_FaceBlock;
    // One page per range of the face, made on the first page load; empty until loaded.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> m_Pages;
};

// Draws one glyph: the box plus (x, y) plus the context's origin is clipped to the context's
// clip rectangle and the runs are blended into the target through the blend-table cache.
// "Unknown error" when the context has no bitmap or its pixels cannot be locked.
class CGlyphRenderer {
public:
    ErrName Draw(CDC* dc, int32_t x, int32_t y, uint32_t pixel, const TRect& box, const uint8_t* bits,
                 uint32_t length);
};

// The renderer every loaded font shares.
CGlyphRenderer* GetGlyphRenderer();

// Opens the path, loads a font from it and gives it the shared renderer; null on any failure.
CABCFont* LoadABCFont(const char* path);

// The width of a UTF-8 text (length in characters, -1: up to the terminator): the end of the
// last glyph box. 0 without font or text, and for texts of 2048 or more 16-bit characters.
int32_t GetTextWidth(CGlyphFont* font, const char* utf8Text, int32_t length);
// Decodes a UTF-8 text (length in characters, -1: up to the terminator) and lays it out:
// `chars` gets the characters and a terminator, `starts` count + 1 glyph starts. Answers the
// number of characters, or -1 without font or text and for texts of 2048 or more characters.
int32_t LayoutUtf8(CGlyphFont* font, const char* utf8Text, int32_t length, std::vector<char16_t>* chars,
                   std::vector<int32_t>* starts);
// A pen position from a start and a laid-out offset. Fonts may hold absurd advances; positions
// beyond +-2^30 draw nothing anywhere, so they are held there and later sums stay in 32 bits.
inline int32_t GlyphPen(int64_t start, int64_t offset) {
    const int64_t v = start + offset, limit = int64_t{1} << 30;
    return static_cast<int32_t>(v < -limit ? -limit : v > limit ? limit : v);
}
// Draws the text with its pen at (x, y); pixel is a pixel value of the target.
void DrawFontText(CDC* dc, CGlyphFont* font, int32_t x, int32_t y, const char* utf8Text, int32_t length,
                  uint32_t pixel);

// Makes the resource loader open type-13 resources with LoadABCFont and type-10 resources as
// bitmap fonts (font_bitmap.h), keeping the other hooks.
void InstallFontLoaders();
