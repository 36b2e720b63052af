// drawable_button_image.h -- a bevelled rectangle in three colours per frame.
//
// Light top and left edges, dark bottom and right edges, a filled inside. The frame number is
// columns x row + column; the first 10 frames carry colours (later frames draw nothing). The
// colours become the context's pixels at the first draw after the frame changed. The image is
// always drawn whole at (x - sourceX, y - sourceY): width and height do not cut it.
#pragma once

#include "engine/graphics/drawable_image.h"
#include "engine/graphics/palette.h"

constexpr int kButtonImageFrames = 10;

class CButtonImage : public CImage {
    ZR_DECLARE_CLASS()
public:
    void Draw(CDC* dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override;
    int32_t GetWidth() override { return m_Width; }
    int32_t GetHeight() override { return m_Height; }
    ErrName SetSize(int32_t width, int32_t height) override;
    ErrName SetFrame(int32_t column, int32_t row) override;
    ErrName SetColumn(int32_t column) override { return SetFrame(column, m_Row); }
    ErrName SetRow(int32_t row) override { return SetFrame(m_Column, row); }
    int32_t GetColumn() override { return m_Column; }
    int32_t GetRow() override { return m_Row; }
    // The grid, then frame (0, 0).
    ErrName SetGrid(int32_t columns, int32_t rows) override;
    int32_t GetColumns() override { return m_Columns; }
    int32_t GetRows() override { return m_Rows; }

    void Init(int32_t width, int32_t height, int32_t columns, int32_t rows);
    // Colours of the current frame. Pixels already converted stay until the frame changes.
    void SetFrameColors(const TColor& light, const TColor& dark, const TColor& fill);

private:
    int32_t CurrentFrame() const { return m_Columns * m_Row + m_Column; }

    struct TColors {
        TColor light, dark, fill;
    };
    TColors m_Colors[kButtonImageFrames];
    uint32_t m_Pixels[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    int16_t m_Width = 0;
    int16_t m_Height = 0;
    int32_t m_Column = 0;
    int32_t m_Row = 0;
    int32_t m_Columns = 1;
    int32_t m_Rows = 1;
};
