/*
 * Draws six cursors pixel by pixel and finds them by resource name. A lookup starts a blank
 * picture with the hot spot at (1, 1) and calls the drawing function of the matching name. That
 * function collects shapes in masks and paints them one after another, so the order of painting
 * decides what lies on top; pictures without an arrow also move the hot spot. The caller's picture
 * is replaced only once the drawing is complete.
 */
#include "platform/cursor_pictures.h"

#include <cmath>
#include <cstring>

namespace cursor_pictures_detail {

constexpr int32_t N = TCursorPicture::kSize;
constexpr uint32_t kOutline = 0xFF101010;

struct TPt {
    float x, y;
};

// A mask of the picture: which pixels a shape covers.
struct TMask {
    bool on[N * N] = {};
    void Set(int x, int y) {
        if (x >= 0 && y >= 0 && x < N && y < N) on[y * N + x] = true;
    }
    // Pixels outside the picture count as not covered, so Paint can look at the neighbours of
    // border pixels without checks of its own.
    bool At(int x, int y) const { return x >= 0 && y >= 0 && x < N && y < N && on[y * N + x]; }
};

// Pixel centres inside the polygon (even-odd rule).
void FillPolygon(TMask* mask, const TPt* pts, int count) {
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            bool inside = false;
            for (int i = 0, j = count - 1; i < count; j = i++) {
                const TPt& a = pts[i];
                const TPt& b = pts[j];
                // A ray to the right flips inside at each edge it crosses. The first test passes
                // only edges whose ends lie on different sides of the row, so a horizontal edge is
                // skipped and never divides by zero. For the triangle (12, 26), (20, 26), (16, 20)
                // at height 23.5 the crossings are near 13.67 and 18.33, which fills pixels 14 to
                // 17.
                if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) inside = !inside;
            }
            if (inside) mask->Set(x, y);
        }
    }
}

void FillCircle(TMask* mask, float cx, float cy, float r) {
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r) mask->Set(x, y);
        }
    }
}

// Pixels within half a width of the segment.
void FillLine(TMask* mask, TPt a, TPt b, float width) {
    const float vx = b.x - a.x, vy = b.y - a.y;
    const float len2 = vx * vx + vy * vy;
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            const float px = x + 0.5f - a.x, py = y + 0.5f - a.y;
            float t = len2 > 0 ? (px * vx + py * vy) / len2 : 0;
            // Past either end the distance is taken to the end point itself, which rounds the
            // line's ends; a segment of no length becomes a dot.
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            const float dx = px - t * vx, dy = py - t * vy;
            // Squares are compared, so no root is needed. Width 3 allows a distance of 1.5: a
            // level line at y = 3 covers rows 1 to 4, whose centres run from 1.5 to 4.5.
            if (dx * dx + dy * dy <= width * width / 4) mask->Set(x, y);
        }
    }
}

// Paints the shape in its colour with a one-pixel dark outline around it (outline pixels never
// cover pixels already painted by an earlier shape's fill).
void Paint(TCursorPicture* pic, const TMask& mask, uint32_t fill) {
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            if (mask.At(x, y)) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx) edge = mask.At(x + dx, y + dy);
            // 0 means not painted yet, so the picture must start zeroed and no fill colour may be
            // 0.
            if (edge && pic->argb[y * N + x] == 0) pic->argb[y * N + x] = kOutline;
        }
    }
    // The fill overwrites whatever is under the mask, earlier outlines included.
    for (int i = 0; i < N * N; ++i) {
        if (mask.on[i]) pic->argb[i] = fill;
    }
}

// The pointing arrow all arrow cursors share, its tip at (1, 1).
void Arrow(TCursorPicture* pic, uint32_t fill, float scale = 1.0f) {
    const TPt pts[] = {{1, 1}, {1, 1 + 19 * scale}, {1 + 5 * scale, 1 + 14.5f * scale}, {1 + 8.5f * scale, 1 + 21 * scale},
                       {1 + 11 * scale, 1 + 20 * scale}, {1 + 7.5f * scale, 1 + 13.5f * scale}, {1 + 13.5f * scale, 1 + 13.5f * scale}};
    TMask m;
    FillPolygon(&m, pts, 7);
    Paint(pic, m, fill);
}

void DrawDefault(TCursorPicture* pic) { Arrow(pic, 0xFFE8C860); }

// The arrow with a ring beside it: choosing something.
void DrawSelect(TCursorPicture* pic) {
    Arrow(pic, 0xFFF0F0E0);
    TMask ring, hole;
    FillCircle(&ring, 22, 22, 7);
    FillCircle(&hole, 22, 22, 4.5f);
    // Cutting out the hole leaves a band 2.5 wide, which Paint outlines on the inside as well.
    for (int i = 0; i < N * N; ++i) ring.on[i] = ring.on[i] && !hole.on[i];
    Paint(pic, ring, 0xFF50C850);
}

// An hourglass.
void DrawWait(TCursorPicture* pic) {
    TMask frame;
    FillLine(&frame, {7, 3}, {25, 3}, 3);
    FillLine(&frame, {7, 28}, {25, 28}, 3);
    Paint(pic, frame, 0xFF8A5A2A);
    const TPt glass[] = {{9, 5}, {23, 5}, {17.5f, 15.5f}, {23, 26}, {9, 26}, {14.5f, 15.5f}};
    TMask g;
    FillPolygon(&g, glass, 6);
    Paint(pic, g, 0xFFD8E8F0);
    const TPt sand[] = {{12, 26}, {20, 26}, {16, 20}};
    TMask s;
    FillPolygon(&s, sand, 3);
    // The sand lies within the glass, where no pixel is empty any more, so it gets no outline.
    Paint(pic, s, 0xFFE0B040);
    pic->hotX = 16;
    pic->hotY = 16;
}

// Two crossed blades: attack the thing under the pointer.
void DrawAttack(TCursorPicture* pic) {
    TMask blades;
    FillLine(&blades, {4, 4}, {24, 24}, 3);
    FillLine(&blades, {28, 4}, {8, 24}, 3);
    Paint(pic, blades, 0xFFD0D8E0);
    TMask hilts;
    FillLine(&hilts, {20, 28}, {28, 20}, 3);
    FillLine(&hilts, {4, 20}, {12, 28}, 3);
    Paint(pic, hilts, 0xFFC03020);
    // The blades cross at (16, 16), which makes the crossing the point that hits.
    pic->hotX = 16;
    pic->hotY = 16;
}

// The arrow in red with a small flag: move there and fight on the way.
void DrawMoveInFight(TCursorPicture* pic) {
    Arrow(pic, 0xFFD84030);
    TMask pole;
    FillLine(&pole, {22, 12}, {22, 29}, 2);
    Paint(pic, pole, 0xFF6A4A2A);
    const TPt flag[] = {{23, 12}, {30, 15}, {23, 18}};
    TMask f;
    FillPolygon(&f, flag, 3);
    Paint(pic, f, 0xFFD84030);
}

// A hammer: work on the thing under the pointer.
void DrawDoSomething(TCursorPicture* pic) {
    TMask handle;
    FillLine(&handle, {6, 27}, {19, 13}, 3);
    Paint(pic, handle, 0xFFA07040);
    const TPt head[] = {{14, 8}, {20, 2}, {29, 11}, {23, 17}};
    TMask h;
    FillPolygon(&h, head, 4);
    Paint(pic, h, 0xFF8890A0);
    pic->hotX = 24;
    pic->hotY = 6;
}

struct TEntry {
    const char* name;
    void (*draw)(TCursorPicture*);
};

const TEntry kEntries[] = {
    {"IDC_ATTACK", DrawAttack},     {"IDC_DEFAULT", DrawDefault}, {"IDC_DO_SOMETHING", DrawDoSomething},
    {"IDC_MOVE_IN_FIGHT", DrawMoveInFight}, {"IDC_SELECT", DrawSelect},   {"IDC_WAIT", DrawWait},
};
// The same names in the same order as kEntries; a new cursor needs a line in both tables and a
// higher count in PlatformCursorResources.
const char* const kNames[] = {"IDC_ATTACK", "IDC_DEFAULT", "IDC_DO_SOMETHING", "IDC_MOVE_IN_FIGHT", "IDC_SELECT", "IDC_WAIT"};

}  // namespace cursor_pictures_detail

bool PlatformCursorPicture(const char* resource, TCursorPicture* out) {
    using namespace cursor_pictures_detail;
    if (!resource || !out) return false;
    for (const TEntry& e : kEntries) {
        if (std::strcmp(e.name, resource) != 0) continue;
        TCursorPicture pic;
        pic.hotX = 1;
        pic.hotY = 1;
        pic.argb.assign(static_cast<size_t>(N) * N, 0);
        e.draw(&pic);
        *out = std::move(pic);
        return true;
    }
    return false;
}

// The array is static, so the caller frees nothing; count must not be null.
const char* const* PlatformCursorResources(int* count) {
    *count = 6;
    return cursor_pictures_detail::kNames;
}
