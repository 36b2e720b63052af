// wrapped_text.h -- laying out a 16-bit text in a rectangle with line breaks, and drawing or
// measuring it.
//
// The text gets the rectangle's width less 4 pixels. Paragraphs end at line feeds (when
// `newlines` is set; the two-font form always breaks there). A line takes the characters whose
// glyph ends within the width, at least one. With `wrap`, a line that would split a word ends
// instead at the last space inside it (the spaces before that one are dropped too); a word
// longer than the width is broken inside. Spaces at the start of the next line are skipped; an
// empty paragraph is one empty line. Each line is one line height (the font's metrics 0 + 4)
// further down; the paragraph loop stops once the next line's top lies below the rectangle.
//
// Drawing (with a context): each line starts at the left edge, or is centred in the width
// (judged by its text without leading and trailing spaces, never starting left of its first
// character or ending beyond the width), or ends at the width (`right`). A background pixel
// other than kNoPixel fills from the line's first character to its end, one line high; a text
// pixel other than kNoPixel draws the glyphs with their pens at the line's top. The measured
// size is the widest line's end and the lines' total height.
//
// The two-font form switches between `font` and `bold` at every `marker` character (the text
// starts in `font`; the state carries over line ends). Markers are neither drawn nor measured.
// Where the font changes, the next character starts at the previous one's end plus the larger
// of the two fonts' kerning for the pair, with the previous character's C and this one's A.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>

class CDC;
class CGlyphFont;

struct TSize16 {
    int16_t width = 0;
    int16_t height = 0;
};

// length: characters, or negative for the whole terminated text. dc null: measure only.
void DrawTextWrapped(const TRect16& rect, TSize16* outSize, CGlyphFont* font, const char16_t* text, int32_t length,
                     CDC* dc, uint32_t textPixel, uint32_t backPixel, bool centre, bool right, bool newlines,
                     bool wrap);
void DrawTextWrapped2(const TRect16& rect, TSize16* outSize, CGlyphFont* font, CGlyphFont* bold, char16_t marker,
                      const char16_t* text, int32_t length, CDC* dc, uint32_t textPixel, uint32_t backPixel,
                      bool centre, bool right, bool wrap);
