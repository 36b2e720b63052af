// drawable_text_image.h -- a UTF-8 text drawn with a glyph font over an optional inner image.
//
// The inner image (owned) gives the grid and the frames; the frame number is
// columns x row + column of the inner image (0 without one). The first 10 frames carry a text
// position and colour each; the colour is turned into the context's pixel at the first draw
// after it changed. The text is drawn whole: width and height do not cut it. Frames beyond the
// tenth draw the inner image only.
//
// Without inner image the getters answer 0, the setters "Not implemented yet" and HasKey true.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/drawable_image.h"
#include "engine/graphics/palette.h"

#include <memory>
#include <string>

class CGlyphFont;

constexpr int kTextImageFrames = 10;

class CTextImage : public CImage {
    ZR_DECLARE_CLASS()
public:
    CTextImage() = default;
    CTextImage(const CTextImage&) = delete;
    CTextImage& operator=(const CTextImage&) = delete;
    // Deletes the font when it owns it.
    ~CTextImage() override;

    void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override;
    int32_t GetWidth() override { return m_Inner ? m_Inner->GetWidth() : 0; }
    int32_t GetHeight() override { return m_Inner ? m_Inner->GetHeight() : 0; }
    ErrName SetSize(int32_t width, int32_t height) override;
    ErrName SetFrame(int32_t column, int32_t row) override;
    ErrName SetColumn(int32_t column) override;
    ErrName SetRow(int32_t row) override;
    int32_t GetColumn() override { return m_Inner ? m_Inner->GetColumn() : 0; }
    int32_t GetRow() override { return m_Inner ? m_Inner->GetRow() : 0; }
    ErrName SetGrid(int32_t columns, int32_t rows) override;
    int32_t GetColumns() override { return m_Inner ? m_Inner->GetColumns() : 0; }
    int32_t GetRows() override { return m_Inner ? m_Inner->GetRows() : 0; }
    ErrName SetProperty(uint32_t id, uintptr_t value) override;
    uintptr_t GetProperty(uint32_t id) override { return m_Inner ? m_Inner->GetProperty(id) : 0; }
    bool HasKey() override { return m_Inner ? m_Inner->HasKey() : true; }

    // Takes the inner image and the font, copies the text and resets all frames to position
    // (0, 0), colour 0 and no converted pixel.
    void Init(const char* text, CGlyphFont* font, std::unique_ptr<CImage> inner);
    // A font replaces the font (deleting an owned old one), a text the text; then the first
    // `count` frames (at most 10) take the given positions and colours (either may be null).
    // Pixels already converted stay until the frame's style is set again.
    void SetText(const char* text, CGlyphFont* font, int32_t count, const TPoint16* positions, const TColor* colors);
    // Position and colour of the current frame.
    void SetFrameStyle(TPoint16 position, const TColor& color);
    // Centres the text's width and the font's line height in the inner image's frame, for all
    // frames. Nothing without inner image or font.
    void CenterText();
    void SetOwnsFont(bool owns) { m_OwnsFont = owns; }

    CImage* Inner() const { return m_Inner.get(); }
    CGlyphFont* Font() const { return m_Font; }
    const std::string& Text() const { return m_Text; }
    TPoint16 FramePosition(int frame) const { return m_Frames[frame].position; }

private:
    int32_t CurrentFrame();

    struct TFrame {
        TPoint16 position{0, 0};
        TColor color;
        uint32_t pixel = 0xFFFFFFFF;
    };
    std::unique_ptr<CImage> m_Inner;
    CGlyphFont* m_Font = nullptr;
    TFrame m_Frames[kTextImageFrames];
    std::string m_Text;
    bool m_OwnsFont = true;
};
