// remap_image.h -- image wrappers that show a picture with fewer stored rows as a longer
// sequence: a ping-pong image plays its stored rows forwards, then backwards; a reverse image
// plays them backwards.
//
// The wrapper keeps the grid the caller asked for (columns, rows) and the requested frame, and
// owns an inner image with the stored grid. Setting a frame sets the inner frame (MapColumn,
// MapRow); drawing, rectangles and the transparency test go to the inner image. Wrappers are
// never written to image files: Save and Load answer "Not implemented yet".
//
// Ping-pong with n rows stores k = (n + 1) / 2: rows 0..k-1 show themselves, rows k..n-1 show
// n - row - 1 (n = 5: 0 1 2 1 0; n = 4: 0 1 1 0). Reverse with n rows stores n: row r shows
// n - r - 1. Callers keep requests inside the grid; the mappings do not check their range.
#pragma once

#include "view/zrImage/zr_image.h"

#include <memory>

class CZRRemapImage : public CZRImage {
    ZR_DECLARE_CLASS()
public:
    void Draw(CDC*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    int32_t GetWidth() override { return 0; }
    int32_t GetHeight() override { return 0; }
    ErrName SetFrame(int32_t column, int32_t row) override;
    ErrName SetColumn(int32_t column) override { return SetFrame(column, m_Row); }
    ErrName SetRow(int32_t row) override { return SetFrame(m_Column, row); }
    int32_t GetColumn() override { return m_Column; }
    int32_t GetRow() override { return m_Row; }
    ErrName SetGrid(int32_t columns, int32_t rows) override;
    int32_t GetColumns() override { return m_Columns; }
    int32_t GetRows() override { return m_Rows; }

    ErrName Create(const char* name, int32_t columns, int32_t rows, int32_t mode) override;
    TRect* GetFrameRect(TRect* out) override;
    TRect* GetBounds(TRect* out) override;
    void DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, const CZRPaletteShader* shader) override;
    void DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader* shader) override;
    ErrName Save(CFile* file, bool useContainer) override;
    ErrName Load(CFile* file, bool useContainer) override;
    bool IsTransparentAt(int32_t x, int32_t y) override;

    // The operation wrappers do not have ("Not implemented yet").
    virtual ErrName Unsupported();
    virtual int32_t MapColumn(int32_t column);
    virtual int32_t MapRow(int32_t row);
    virtual int32_t GetStoredColumns();
    virtual int32_t GetStoredRows();

    CZRImage* Inner() const { return m_Inner.get(); }
    // Puts a ready image inside (tests, tools): grid (columns, rows) as the caller sees it, the
    // inner grid as stored; frame (0, 0).
    ErrName Wrap(std::unique_ptr<CZRImage> inner, int32_t columns, int32_t rows);

protected:
    int32_t m_Column = 0, m_Row = 0;
    int32_t m_Columns = 0, m_Rows = 0;
    std::unique_ptr<CZRImage> m_Inner;
};

class CZRPingPongImage : public CZRRemapImage {
    ZR_DECLARE_CLASS()
public:
    int32_t MapColumn(int32_t column) override { return column; }
    int32_t MapRow(int32_t row) override { return row < (m_Rows + 1) / 2 ? row : m_Rows - row - 1; }
    int32_t GetStoredColumns() override { return m_Columns; }
    int32_t GetStoredRows() override { return (m_Rows + 1) / 2; }
};

class CZRReverseImage : public CZRRemapImage {
    ZR_DECLARE_CLASS()
public:
    int32_t MapColumn(int32_t column) override { return column; }
    int32_t MapRow(int32_t row) override { return m_Rows - row - 1; }
    int32_t GetStoredColumns() override { return m_Columns; }
    int32_t GetStoredRows() override { return m_Rows; }
};
