/*
 * Forwards image calls to an owned inner picture that holds the stored grid, translating only the
 * frame on the way. Create and Wrap are the two ways in: both record the caller's grid, install
 * the inner image, copy its mode and select frame (0, 0). The base class answers -1 for its stored
 * counts, and SetGrid, Create and Wrap refuse to work on that sign.
 */
#include "view/remap_image.h"

#include "object/class_tree.h"
#include "view/zrImage/image_load.h"

ZR_IMPLEMENT_CLASS(CZRRemapImage, CZRImage, "CZRRemapImage")
ZR_IMPLEMENT_CLASS(CZRPingPongImage, CZRRemapImage, "CZRPingPongImage")
ZR_IMPLEMENT_CLASS(CZRReverseImage, CZRRemapImage, "CZRReverseImage")

ErrName CZRRemapImage::SetFrame(int32_t column, int32_t row) {
    // The request is kept in the caller's terms and only the inner image sees mapped numbers: row
    // 4 of a 5-row ping-pong sets inner row 0. Without a picture this still succeeds.
    m_Column = column;
    m_Row = row;
    return m_Inner ? m_Inner->SetFrame(MapColumn(column), MapRow(row)) : nullptr;
}

ErrName CZRRemapImage::SetGrid(int32_t columns, int32_t rows) {
    // The base knows no stored grid; only the two wrappers do.
    if (GetStoredRows() < 0) return ERR_NOTIMPL;
    // Must come before the inner call, because the stored counts are computed from these fields.
    m_Columns = columns;
    m_Rows = rows;
    return m_Inner ? m_Inner->SetGrid(GetStoredColumns(), GetStoredRows()) : nullptr;
}

ErrName CZRRemapImage::Create(const char* name, int32_t columns, int32_t rows, int32_t mode) {
    if (GetStoredRows() < 0) return ERR_NOTIMPL;
    m_Columns = columns;
    m_Rows = rows;
    // The old picture goes first, so a failed load leaves the wrapper empty rather than showing
    // the old picture under the new grid.
    m_Inner.reset();
    std::unique_ptr<CZRImage> inner;
    if (ErrName err = LoadZRImage(name, GetStoredColumns(), GetStoredRows(), mode, &inner)) return err;
    m_Inner = std::move(inner);
    m_Mode = m_Inner->GetMode();
    return SetFrame(0, 0);
}

// The inner grid is taken as it is, not set here; a refused image is freed with the parameter.
ErrName CZRRemapImage::Wrap(std::unique_ptr<CZRImage> inner, int32_t columns, int32_t rows) {
    if (GetStoredRows() < 0 || !inner) return ERR_NOTIMPL;
    m_Columns = columns;
    m_Rows = rows;
    m_Inner = std::move(inner);
    m_Mode = m_Inner->GetMode();
    return SetFrame(0, 0);
}

TRect* CZRRemapImage::GetFrameRect(TRect* out) {
    if (m_Inner) return m_Inner->GetFrameRect(out);
    *out = TRect{0, 0, -1, -1};
    return out;
}

TRect* CZRRemapImage::GetBounds(TRect* out) {
    if (m_Inner) return m_Inner->GetBounds(out);
    *out = TRect{0, 0, -1, -1};
    return out;
}

void CZRRemapImage::DrawToBitmap(CBitmap* bitmap, int32_t x, int32_t y, const CZRPaletteShader* shader) {
    if (m_Inner) m_Inner->DrawToBitmap(bitmap, x, y, shader);
}

void CZRRemapImage::DrawToDC(CDC* dc, int32_t x, int32_t y, const CZRPaletteShader* shader) {
    if (m_Inner) m_Inner->DrawToDC(dc, x, y, shader);
}

ErrName CZRRemapImage::Save(CFile*, bool) { return ERR_NOTIMPL; }
ErrName CZRRemapImage::Load(CFile*, bool) { return ERR_NOTIMPL; }
ErrName CZRRemapImage::Unsupported() { return ERR_NOTIMPL; }
bool CZRRemapImage::IsTransparentAt(int32_t x, int32_t y) { return m_Inner ? m_Inner->IsTransparentAt(x, y) : true; }
int32_t CZRRemapImage::MapColumn(int32_t) { return -1; }
int32_t CZRRemapImage::MapRow(int32_t) { return -1; }
int32_t CZRRemapImage::GetStoredColumns() { return -1; }
int32_t CZRRemapImage::GetStoredRows() { return -1; }
