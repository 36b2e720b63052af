/*
 * Checks which stored row a wrapper selects for each requested row, and what wrappers answer
 * without a picture. CGridImage stands in for a loaded picture and only remembers its grid and
 * frame. Wrapped puts one inside a wrapper and also hands back a plain pointer to it, so a test
 * sets frames on the wrapper and reads the result from the inner image.
 */
#include "view/remap_image.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// An inner image that only keeps its grid and frame.
class CGridImage : public CZRImage {
public:
    CGridImage(int32_t columns, int32_t rows) : m_Columns(columns), m_Rows(rows) {}
    ErrName SetFrame(int32_t column, int32_t row) override {
        m_Column = column, m_Row = row;
        return nullptr;
    }
    int32_t GetColumn() override { return m_Column; }
    int32_t GetRow() override { return m_Row; }
    ErrName SetGrid(int32_t columns, int32_t rows) override {
        m_Columns = columns, m_Rows = rows;
        return nullptr;
    }
    int32_t GetColumns() override { return m_Columns; }
    int32_t GetRows() override { return m_Rows; }
    ErrName Create(const char*, int32_t, int32_t, int32_t) override { return nullptr; }
    TRect* GetFrameRect(TRect* out) override {
        *out = TRect{0, 0, 9, 9};
        return out;
    }
    TRect* GetBounds(TRect* out) override { return GetFrameRect(out); }
    void DrawToBitmap(CBitmap*, int32_t, int32_t, const CZRPaletteShader*) override {}
    void DrawToDC(CDC*, int32_t, int32_t, const CZRPaletteShader*) override {}
    ErrName Save(CFile*, bool) override { return nullptr; }
    ErrName Load(CFile*, bool) override { return nullptr; }

    int32_t m_Columns, m_Rows, m_Column = 0, m_Row = 0;
};

// The wrapper owns the inner image, so the pointer in *inner is valid only while the returned
// wrapper lives.
template <class T> std::unique_ptr<T> Wrapped(int32_t columns, int32_t rows, CGridImage** inner) {
    auto w = std::make_unique<T>();
    auto in = std::make_unique<CGridImage>(columns, 0);
    *inner = in.get();
    in->m_Rows = w->GetStoredRows();  // what Create would have loaded
    // Before Wrap the wrapper's own row count is still 0 and GetStoredRows gives 0; the inner
    // count is therefore set once more after Wrap has recorded the grid.
    EXPECT_EQ(w->Wrap(std::move(in), columns, rows), nullptr);
    (*inner)->m_Rows = w->GetStoredRows();
    return w;
}

}  // namespace

TEST(RemapImage, PingPongPlaysTheStoredRowsForwardsThenBack) {
    // With 7 rows, (7 + 1) / 2 = 4 are stored; row 3 is the last to show itself and row 5 shows 7
    // - 5 - 1 = 1.
    struct TCase {
        int32_t rows;
        int32_t stored;
        std::vector<int32_t> shown;  // the stored row of each requested row
    };
    const TCase cases[] = {
        {1, 1, {0}},
        {4, 2, {0, 1, 1, 0}},
        {5, 3, {0, 1, 2, 1, 0}},
        {7, 4, {0, 1, 2, 3, 2, 1, 0}},
    };
    for (const TCase& c : cases) {
        CGridImage* inner = nullptr;
        auto w = Wrapped<CZRPingPongImage>(8, c.rows, &inner);
        EXPECT_EQ(w->GetRows(), c.rows);
        EXPECT_EQ(w->GetStoredRows(), c.stored) << c.rows;
        for (int32_t r = 0; r < c.rows; ++r) {
            // Column 5 must arrive unchanged, since only rows are mapped, and the wrapper must
            // still report the row that was asked for.
            w->SetFrame(5, r);
            EXPECT_EQ(inner->GetRow(), c.shown[r]) << c.rows << " rows, row " << r;
            EXPECT_EQ(inner->GetColumn(), 5);
            EXPECT_EQ(w->GetRow(), r);
        }
    }
}

TEST(RemapImage, ReverseShowsTheRowsBackwards) {
    CGridImage* inner = nullptr;
    auto w = Wrapped<CZRReverseImage>(2, 4, &inner);
    EXPECT_EQ(w->GetStoredRows(), 4);
    // With 4 rows, row 3 maps to 4 - 3 - 1 = 0 and row 0 to 3.
    w->SetRow(3);
    EXPECT_EQ(inner->GetRow(), 0);
    w->SetFrame(1, 0);
    EXPECT_EQ(inner->GetRow(), 3);
    EXPECT_EQ(inner->GetColumn(), 1);
    // Setting the grid keeps the caller's grid and gives the inner image the stored one.
    EXPECT_EQ(w->SetGrid(3, 6), nullptr);
    EXPECT_EQ(w->GetRows(), 6);
    EXPECT_EQ(inner->GetRows(), 6);
}

TEST(RemapImage, WrappersAreNeverWrittenToFiles) {
    CZRPingPongImage p;
    CZRReverseImage r;
    EXPECT_STREQ(p.Save(nullptr, false), ERR_NOTIMPL);
    EXPECT_STREQ(r.Load(nullptr, true), ERR_NOTIMPL);
    // The quotation marks are part of the error text itself.
    EXPECT_STREQ(ERR_NOTIMPL, "\"Not implemented yet\"");
    EXPECT_STREQ(p.GetClassName(), "CZRPingPongImage");
    EXPECT_STREQ(r.GetClassName(), "CZRReverseImage");
    // Without a picture a wrapper draws nothing and answers empty rectangles.
    TRect rect;
    // The empty rectangle is (0, 0, -1, -1), so its left edge lies right of its right edge.
    EXPECT_GT(p.GetFrameRect(&rect)->left, rect.right);
    // A file that does not exist leaves the wrapper empty.
    EXPECT_NE(p.Create("no/such/picture", 8, 5, 1), nullptr);
    EXPECT_EQ(p.Inner(), nullptr);
}
