// map_template_test_util.h -- what the map template tests share: a generator that answers
// values from a list, 512 x 512 template pictures painted cell by cell, and a template whose six
// colours and grids a test fills directly. Test code only.
#pragma once

#include "engine/core/debug_trace.h"
#include "engine/core/random.h"
#include "engine/files/mem_file.h"
#include "engine/graphics/bitmap.h"
#include "engine/graphics/bmp_file.h"
#include "randommap/map_template.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace tmpltest {

// Answers the listed values in turn, then those of a synchronised generator; counts the draws.
class CListRandom : public CRandom {
public:
    void Reset() override {}
    void SetSeedFrom(const uint32_t*) override {}
    void SetSeed(uint32_t) override {}
    uint32_t GetSeed() const override { return 0; }
    int32_t Random(int32_t lo, int32_t hi) override {
        if (lo == hi) return lo;
        ++draws;
        if (values.empty()) return after.Random(lo, hi);
        const int32_t v = values.front();
        values.pop_front();
        return v;
    }
    std::deque<int32_t> values;
    CLcgRandom after{12345};
    int32_t draws = 0;
};

// The colours of the test templates, by meaning.
constexpr uint32_t kColours[kTmplMeaningCount] = {0x0000C8, 0x00C800, 0xC80000, 0xC8C800, 0xC800C8, 0x808080};

inline void SetTestColours(CZRMapTemplate& t) {
    for (int32_t m = 0; m < kTmplMeaningCount; ++m)
        t.SetColour(m, static_cast<uint8_t>(kColours[m] >> 16), static_cast<uint8_t>(kColours[m] >> 8),
                    static_cast<uint8_t>(kColours[m]));
}

// A template file naming the bitmap, without displacement, with the test colours.
inline std::string TemplateText(const std::string& bitmap) {
    std::string s = "<map-template name=\"x\"><bitmap file=\"" + bitmap + "\"/>";
    s += "<distortion amp=\"0\" number-octs=\"1\" persist=\"1\"/>";
    for (int32_t m = 0; m < kTmplMeaningCount; ++m)
        s += "<color-code meaning=\"" + std::string(TemplateMeaningWord(m)) + "\" red=\"" + std::to_string(kColours[m] >> 16) +
             "\" green=\"" + std::to_string(kColours[m] >> 8 & 255) + "\" blue=\"" + std::to_string(kColours[m] & 255) + "\"/>";
    return s + "</map-template>";
}

// A 24-bit BMP file whose pixel (x, y) has the colour 0xRRGGBB that paint answers.
inline std::string PictureBytes(const std::function<uint32_t(int32_t x, int32_t y)>& paint, int32_t side = 512) {
    CBitmap b;
    EXPECT_EQ(b.Create(side, side, PIXEL_RGB24, nullptr, 1), nullptr);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) b.SetPixel(x, y, paint(x, y));
    CGrowableMemFile f;
    EXPECT_EQ(WriteBitmap(&f, &b, 0), nullptr);
    return f.Bytes();
}

// A picture of meanings: sea everywhere, then the rectangles (x0, y0, x1, y1 inclusive, meaning)
// painted in order.
struct TPaint {
    int32_t x0, y0, x1, y1, meaning;
};
inline std::string MeaningPicture(const std::vector<TPaint>& rects) {
    return PictureBytes([&](int32_t x, int32_t y) {
        int32_t m = kTmplSea;
        for (const TPaint& r : rects)
            if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) m = r.meaning;
        return kColours[m];
    });
}

// Fills the labels with meanings from the rectangles, as a rasterised picture would.
inline void PaintLabels(CZRMapTemplate& t, const std::vector<TPaint>& rects) {
    std::memset(t.Labels(), kTmplSea, static_cast<size_t>(512) * 512);
    for (const TPaint& r : rects)
        for (int32_t y = r.y0; y <= r.y1; ++y)
            for (int32_t x = r.x0; x <= r.x1; ++x) t.LabelAt(x, y) = static_cast<uint8_t>(r.meaning);
}

// Collects the debug trace lines while it lives.
class CTraceLines {
public:
    CTraceLines() {
        s_Lines = &lines;
        m_Old = SetDebugTraceSink([](const char* text) { s_Lines->push_back(text); });
    }
    ~CTraceLines() {
        SetDebugTraceSink(m_Old);
        s_Lines = nullptr;
    }
    CTraceLines(const CTraceLines&) = delete;
    CTraceLines& operator=(const CTraceLines&) = delete;
    int32_t Count(const char* prefix) const {
        int32_t n = 0;
        for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> lines;

private:
    static inline std::vector<std::string>* s_Lines = nullptr;
    DebugTraceSink m_Old = nullptr;
};

}  // namespace tmpltest
