/*
 * Breaks text into lines and measures or draws them in a single pass, so both uses get the same
 * line breaks. Both public functions turn their text into a list of characters that each carry
 * their own font, then hand it to Wrap. Wrap splits the list into paragraphs and asks Place for
 * the glyph positions of each line. It then picks the break, draws the line if there is a context,
 * and adds it to the measured size. Positions are relative to the line's start, so alignment is
 * just a shift added when drawing.
 */
#include "engine/graphics/wrapped_text.h"

#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wrapped_text_detail {

// The pixel value that means "draw none of this", tested separately for background and text.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr int32_t kMargin = 4;

// Carrying the font with each character lets one layout routine serve the one-font and two-font
// forms, with markers already gone.
struct TWrapChar {
    char16_t ch;
    CGlyphFont* font;
};

// The clamp keeps extreme font values within what int32_t can hold before the conversion.
int32_t Round(float v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1.0e9f, 1.0e9f))); }

// Lays out chars[from..to) with x from 0, stopping after the first character that ends beyond
// `limit`. starts/ends get the glyph starts and ends (rounded). Answers how many were placed.
int32_t Place(const std::vector<TWrapChar>& chars, size_t from, size_t to, int32_t limit, std::vector<int32_t>* starts,
              std::vector<int32_t>* ends) {
    starts->clear();
    ends->clear();
    float pen = 0, prevC = 0;
    for (size_t i = from; i < to; ++i) {
        float abc[3];
        chars[i].font->GetCharABC(chars[i].ch, abc);
        float start = 0;
        // The line's first glyph starts at 0 with its own A left out, so lines begin flush at the
        // edge.
        if (i > from) {
            const TWrapChar& p = chars[i - 1];
            float k = p.font->GetKerning(p.ch, chars[i].ch);
            if (p.font != chars[i].font) k = std::max(k, chars[i].font->GetKerning(p.ch, chars[i].ch));
            // `pen` is the previous glyph's end without its C, which is why C is added here. In a
            // font with B 3, C 1 and no kerning, the first glyph covers 0-3 and the second starts
            // at 3 + 1 = 4.
            start = pen + prevC + k + abc[0];
        }
        pen = start + abc[1];
        prevC = abc[2];
        starts->push_back(Round(start));
        ends->push_back(Round(pen));
        // The character that crosses the limit is still recorded, so the caller sees where the
        // line overflows, and the rest of the paragraph need not be measured.
        if (ends->back() > limit) break;
    }
    return static_cast<int32_t>(starts->size());
}

void Wrap(const TRect16& rect, TSize16* outSize, const std::vector<TWrapChar>& chars, int32_t lineHeight, CDC* dc,
          uint32_t textPixel, uint32_t backPixel, bool centre, bool right, bool newlines, bool wrap) {
    // May be zero or negative in a very narrow rectangle; the minimum of one character per line
    // below still guarantees progress.
    const int32_t w = rect.right - rect.left + 1 - kMargin;
    // 64 bits: a font may give any line height.
    int64_t y = rect.top;
    int64_t measuredHeight = 0;
    int32_t measuredWidth = 0;
    std::vector<int32_t> starts, ends;
    size_t i = 0;
    const size_t n = chars.size();
    // Checked between paragraphs only. A paragraph that starts inside the rectangle is laid out to
    // its end, even if its later lines fall below the bottom.
    while (i < n && y <= rect.bottom) {
        size_t paraEnd = n;
        if (newlines)
            for (size_t j = i; j < n; ++j)
                if (chars[j].ch == u'\n') {
                    paraEnd = j;
                    break;
                }
        if (paraEnd == i) {
            y += lineHeight;
            measuredHeight += lineHeight;
        }
        while (i < paraEnd) {
            const int32_t placed = Place(chars, i, paraEnd, w, &starts, &ends);
            int32_t take = 0;
            while (take < placed && ends[take] <= w) ++take;
            // Without this a glyph wider than the line would never be consumed and the loop would
            // not end.
            take = std::max(take, 1);
            size_t lineEnd = i + take, next = lineEnd;
            // A word cut by the line's end goes to the next line when the line has a space
            // before it (a space right behind the line needs no such step).
            if (wrap && lineEnd < paraEnd && chars[lineEnd].ch != u' ') {
                // Walks back to the start of the cut word. With "ab cd ef" cut before 'e', s is 6,
                // the trailing space at 5 is dropped, and the line ends after 'd'.
                size_t s = lineEnd;
                while (s > i && chars[s - 1].ch != u' ') --s;
                // When s reaches i the line holds no space, so the long word stays broken where it
                // was cut.
                if (s > i) {
                    size_t e = s - 1;  // the last space
                    while (e > i && chars[e - 1].ch == u' ') --e;
                    // If only spaces stand before the word, ending there would leave an empty
                    // line, so the cut inside the word is kept.
                    if (e > i) {
                        lineEnd = e;
                        next = s;
                    }
                }
            } else if (wrap && lineEnd < paraEnd) {
                while (lineEnd > i + 1 && chars[lineEnd - 1].ch == u' ') --lineEnd;
            }
            // At least 1, since neither trimming step removes the last remaining character; the
            // indexing with count - 1 relies on it.
            const int32_t count = static_cast<int32_t>(lineEnd - i);
            const int32_t lineX = ends[count - 1];
            measuredWidth = std::max(measuredWidth, lineX);
            if (dc) {
                int32_t shift = 0;
                if (centre) {
                    int32_t a = 0, b = count - 1;
                    while (a < count && chars[i + a].ch == u' ') ++a;
                    while (b >= a && chars[i + b].ch == u' ') --b;
                    if (a <= b) {
                        // Centres the visible part, then takes off its own offset. With w 26 and "
                        // ab  " covering 4-11, the shift is (26 - 7) / 2 - 4 = 5, which puts 'a'
                        // at 9.
                        shift = (w - (ends[b] - starts[a])) / 2 - starts[a];
                        shift = std::max(std::min(shift, w - lineX), 0);
                    }
                } else if (right) {
                    // Reached only when `centre` is clear, so centring wins if both are set.
                    shift = w - lineX;
                }
                const int32_t x0 = rect.left + shift;
                // Filled before the glyphs, which would otherwise be painted over. A line of no
                // width is skipped, as its inclusive right edge would lie left of its start.
                if (backPixel != kNone && lineX > starts[0])
                    dc->FillRect(TRect16{static_cast<int16_t>(x0 + starts[0]), static_cast<int16_t>(y),
                                         static_cast<int16_t>(x0 + lineX - 1), static_cast<int16_t>(y + lineHeight - 1)},
                                 backPixel);
                if (textPixel != kNone)
                    for (int32_t k = 0; k < count; ++k)
                        chars[i + k].font->DrawChar(dc, x0 + starts[k], y, chars[i + k].ch, textPixel);
            }
            y += lineHeight;
            measuredHeight += lineHeight;
            i = next;
            while (i < paraEnd && chars[i].ch == u' ') ++i;
        }
        // Steps over the line feed that ended this paragraph. One at the very end of the text
        // therefore adds no empty line: "a\n" is one line high.
        if (i < n && chars[i].ch == u'\n' && newlines) ++i;
    }
    if (outSize) {
        outSize->width = static_cast<int16_t>(measuredWidth);
        outSize->height = static_cast<int16_t>(measuredHeight);
    }
}

// A length of 0 is taken as given; only a negative one scans, and then the text must be
// terminated.
int32_t TextLength(const char16_t* text, int32_t length) {
    if (length >= 0) return length;
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Edges are inclusive, so equal left and right still make a rectangle one pixel wide.
bool Empty(const TRect16& r) { return r.right < r.left || r.bottom < r.top; }

}  // namespace wrapped_text_detail

void DrawTextWrapped(const TRect16& rect, TSize16* outSize, CGlyphFont* font, const char16_t* text, int32_t length,
                     CDC* dc, uint32_t textPixel, uint32_t backPixel, bool centre, bool right, bool newlines,
                     bool wrap) {
    using namespace wrapped_text_detail;
    // Cleared before the checks, so every early return reports a size of zero.
    if (outSize) *outSize = TSize16{};
    if (!text || !font || wrapped_text_detail::Empty(rect)) return;
    const int32_t n = wrapped_text_detail::TextLength(text, length);
    if (n <= 0) return;
    std::vector<TWrapChar> chars(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) chars[i] = TWrapChar{text[i], font};
    Wrap(rect, outSize, chars, font->LineHeight(), dc, textPixel, backPixel, centre, right, newlines, wrap);
}

void DrawTextWrapped2(const TRect16& rect, TSize16* outSize, CGlyphFont* font, CGlyphFont* bold, char16_t marker,
                      const char16_t* text, int32_t length, CDC* dc, uint32_t textPixel, uint32_t backPixel,
                      bool centre, bool right, bool wrap) {
    using namespace wrapped_text_detail;
    if (outSize) *outSize = TSize16{};
    if (!text || !font || wrapped_text_detail::Empty(rect)) return;
    if (!bold) bold = font;
    const int32_t n = wrapped_text_detail::TextLength(text, length);
    if (n <= 0) return;
    std::vector<TWrapChar> chars;
    chars.reserve(static_cast<size_t>(n));
    bool inBold = false;
    for (int32_t i = 0; i < n; ++i) {
        // Markers are dropped before layout, so they take no width and the characters on either
        // side become neighbours for kerning.
        if (text[i] == marker) {
            inBold = !inBold;
            continue;
        }
        chars.push_back(TWrapChar{text[i], inBold ? bold : font});
    }
    // Text made only of markers ends here with the size still zero.
    if (chars.empty()) return;
    // Line height comes from `font` even for lines wholly in `bold`, so line spacing stays even.
    Wrap(rect, outSize, chars, font->LineHeight(), dc, textPixel, backPixel, centre, right, true, wrap);
}
