/*
 * Draws the score table, the clock with its status line, and the global spells' countdown over the
 * map view. Each is linked into the view's depth order and lays itself out from the visible
 * rectangle, so it stays at the view's edge while the map scrolls. The view draws them through
 * Draw, which turns map coordinates into surface coordinates; the team status can also draw them
 * on a DC of its own through CDisplays. Both paths end in the same DrawAt.
 * InstallTeamStatusDisplays must supply the font before displays are made.
 */
#include "ingame/score_displays.h"

#include "engine/core/cp1252.h"
#include "engine/files/language_list.h"
#include "engine/files/text_table.h"
#include "engine/graphics/dc.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/text_encoding.h"
#include "game/buildings/global_spells.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/world/player.h"
#include "game/world/ports/ports.h"
#include "game/world/ports/view.h"
#include "game/world/ports/view_surface.h"
#include "game/world/world.h"
#include "session/basic_game.h"
#include "session/game_natives.h"
#include "session/game_settings.h"
#include "session/player_stats.h"
#include "session/replay_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace score_displays_detail {

constexpr uint32_t kBlack = 0;
constexpr uint32_t kWhite = 0x7FFF;
// A player out of the game (lost) keeps his row, crossed out.
constexpr int32_t kPlayerOutOfGame = 2;
// Handed to the displays when they are made, and they keep their own copy of the pointer; a later
// install does not change the font of displays that already exist.
CGlyphFont* g_Font = nullptr;

// Without a language table the key itself is the text, so keys have to be readable words.
std::string Translate(const char* key, const char* context) {
    CTextTable* texts = GetLanguageList() ? GetLanguageList()->GetMainTable() : nullptr;
    return texts ? std::string(texts->Translate(key, context)) : std::string(key);
}

// Never below 1, even without a font, so the row arithmetic in the layouts always has a height to
// work with.
int32_t LineHeight(CGlyphFont* font) { return font ? std::max(font->LineHeight(), 1) : 1; }

// Game texts are single-byte Windows-1252, while the font functions take UTF-8. Byte 0xE9 becomes
// C3 A9, and the euro sign 0x80 (U+20AC) becomes E2 82 AC. Three bytes are enough, since this code
// page has nothing above U+FFFF.
std::string ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        uint32_t code = Cp1252ToCodePoint(c);
        // A byte without a character, which converts to 0, shows as a question mark; a 0 in the
        // output would end the C string early.
        if (!code) code = '?';
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

int32_t Width(CGlyphFont* font, const std::string& text) { return font ? GetTextWidth(font, ToUtf8(text).c_str(), -1) : 0; }

// A text in white over its black shadow up-left and down-right.
void ShadowText(CDC* dc, CGlyphFont* font, int32_t x, int32_t y, const std::string& text) {
    if (!font || text.empty()) return;
    const std::string utf8 = ToUtf8(text);
    // The drawing call gets a count of characters, not bytes: an accented letter is two bytes but
    // one character. The white pass comes last so that it lies on top of both shadows.
    const int32_t chars = Utf8Length(utf8.c_str());
    DrawFontText(dc, font, x - 1, y - 1, utf8.c_str(), chars, kBlack);
    DrawFontText(dc, font, x + 1, y + 1, utf8.c_str(), chars, kBlack);
    DrawFontText(dc, font, x, y, utf8.c_str(), chars, kWhite);
}

void HLine(CDC* dc, int32_t x0, int32_t x1, int32_t y, uint32_t pixel) { dc->Line(x0, y, x1, y, pixel, 0xFFFF); }

void Outline(CDC* dc, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t pixel) {
    HLine(dc, l, r, t, pixel);
    HLine(dc, l, r, b, pixel);
    dc->Line(l, t, l, b, pixel, 0xFFFF);
    dc->Line(r, t, r, b, pixel, 0xFFFF);
}

TRect ViewRect() {
    // Starts out empty (right less than left), so a view that fills in nothing leaves no visible
    // area.
    TRect view{0, 0, -1, -1};
    GetWorld().Ports().view->GetVisibleRect(&view);
    return view;
}

void Invalidate(const TRect& r) { GetWorld().Ports().view->InvalidateRect(r); }

bool Meets(const TRect& a, const TRect& b) {
    // Edges are inclusive: 0..20 and 20..30 meet in one shared column, 0..20 and 21..30 do not.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// A player's score by the mode (1 military, 2 power, 3 development, 4 overall) and its team's
// (session/game_natives.h). The power score is computed for the display and never stored.
int32_t ScoreOf(CZRBasicGame& game, int32_t player, int32_t mode) {
    switch (mode) {
    case 1: return static_cast<int32_t>(MemberMilitaryScore(game, player));
    case 2: return static_cast<int32_t>(MemberPowerScore(game, player));
    case 3: return static_cast<int32_t>(MemberAchievementsScore(game, player));
    case 4: return MemberOverallScore(game, player);
    default: return 0;
    }
}

int32_t TeamScoreOf(int32_t player, int32_t mode) {
    switch (mode) {
    case 1: return CalcTeamMilitaryScore(player);
    case 2: return CalcTeamPowerScore(player);
    case 3: return CalcTeamAchievementsScore(player);
    case 4: return CalcTeamOverallScore(player);
    default: return 0;
    }
}

// A slot the settings disabled has no row.
constexpr int32_t kSlotDisabled = 4;

// The players 1..8 that own something on the map: the slots a game plays (a slot that is not
// disabled but has nothing on the map takes no part).
uint32_t PlayersOnMap() {
    CZRMap* map = GetWorld().GetMap();
    if (!map) return 0;
    uint32_t mask = 0;
    CZRObjGrid& grid = map->GetObjGrid();
    // Walks the whole object grid, cell by cell and along each cell's chain, so it is too costly
    // for every frame; the score table does it once, when it is built. Owners outside 0..7 are
    // dropped before the shift. An object of player 2 sets bit 2, value 4.
    for (int32_t row = 0; row < grid.GetRows(); ++row)
        for (int32_t col = 0; col < CZRMap::kSlotsPerRow; ++col)
            for (CZRGridObj* g = grid.GetCell(col, row)->first; g; g = g->NextInCell)
                if (auto* o = ZrCast<CZRScriptObj>(CZRMapObj::FromGrid(g)); o && o->GetPlayer() >= 0 && o->GetPlayer() < 8)
                    mask |= 1u << o->GetPlayer();
    return mask;
}

class CDisplays : public IZRTeamStatusDisplays {
public:
    CDisplays(CZRTeamStatus* owner, CGlyphFont* font)
        : m_Score(owner, font), m_Status(owner, font), m_Spells(font), m_Owner(owner) {
        // The table and the status line stay hidden until Layout copies the owner's switches; the
        // countdown has no such switch here.
        m_Score.SetHidden(true);
        m_Status.SetHidden(true);
    }
    void Invalidate() override {
        // The qualified name is needed: inside the class, the member Invalidate hides the free
        // function.
        score_displays_detail::Invalidate(m_Score.GetVisBounds());
        score_displays_detail::Invalidate(m_Status.GetVisBounds());
    }
    // The switches are copied first, then the rectangles are recomputed, and Invalidate comes last
    // because it reads the new bounds.
    void Layout() override {
        m_Score.SetHidden(!m_Owner->IsScoreShown());
        m_Status.SetHidden(!m_Owner->IsStatusShown());
        m_Score.Layout();
        m_Status.Layout();
        m_Spells.Layout();
        Invalidate();
    }
    int32_t GetStatusHeight() override {
        const TRect& r = m_Status.GetVisBounds();
        // Bottom is inclusive, hence the 1. With a line height of 12 the display covers 24 rows,
        // its two lines.
        return r.bottom - r.top + 1;
    }
    // x and y say where the view's top left corner lands on the DC; the display keeps its offset
    // within the view. With view.left 100, r.left 700 and x 0 it is drawn at column 600.
    void DrawStatusAt(CDC& dc, int32_t x, int32_t y) override {
        const TRect view = ViewRect(), &r = m_Status.GetVisBounds();
        m_Status.DrawAt(&dc, r.left + x - view.left, r.top + y - view.top);
    }
    void DrawScoreAt(CDC& dc, int32_t x, int32_t y) override {
        const TRect view = ViewRect(), &r = m_Score.GetVisBounds();
        m_Score.DrawAt(&dc, r.left + x - view.left, r.top + y - view.top);
    }
    void DrawSpellsAt(CDC& dc, int32_t x, int32_t y) override { m_Spells.DrawAt(&dc, x, y, ViewRect()); }

private:
    CZRScoreVisible m_Score;
    CZRStatusVisible m_Status;
    CZRSpellCountdownVisible m_Spells;
    CZRTeamStatus* m_Owner;
};

// The spells' port is given this object's address, so it is a global that outlives any single map.
CZRInGameSpellsView g_SpellsView;

// The countdown's drawing operations on a DC, shifted by the origin.
class CSpellCanvas : public IZRSpellCanvas {
public:
    // The shift is added to the coordinates of each drawing call, which lets the overlay draw in
    // map coordinates whatever the DC's origin is.
    CSpellCanvas(CDC* dc, CGlyphFont* font, TPoint shift) : m_DC(dc), m_Font(font), m_Shift(shift) {}
    // Answers 0 without a font, unlike the free LineHeight, which answers 1.
    int32_t LineHeight() override { return m_Font ? std::max(m_Font->LineHeight(), 1) : 0; }
    void Outline(const TRect& r, uint16_t colour) override {
        score_displays_detail::Outline(m_DC, r.left + m_Shift.x, r.top + m_Shift.y, r.right + m_Shift.x, r.bottom + m_Shift.y,
                                       colour);
    }
    void Fill(const TRect& r, uint16_t colour) override {
        // Edges are inclusive, so left equal to right is still one column wide and gets filled;
        // only an inverted rectangle is empty. The shifted coordinates have to fit 16 bits.
        if (r.left > r.right || r.top > r.bottom) return;
        m_DC->FillRect(TRect16{static_cast<int16_t>(r.left + m_Shift.x), static_cast<int16_t>(r.top + m_Shift.y),
                               static_cast<int16_t>(r.right + m_Shift.x), static_cast<int16_t>(r.bottom + m_Shift.y)},
                       colour);
    }
    void Text(int32_t x, int32_t y, const std::string& text, uint16_t colour) override {
        if (!m_Font || text.empty()) return;
        const std::string utf8 = ToUtf8(text);
        DrawFontText(m_DC, m_Font, x + m_Shift.x, y + m_Shift.y, utf8.c_str(), Utf8Length(utf8.c_str()), colour);
    }

private:
    CDC* m_DC;
    CGlyphFont* m_Font;
    TPoint m_Shift;
};

// Called by the team status when it needs its displays. The score table picks its rows during this
// call, so the game, its settings and the map's objects must already be there, or it gets no rows.
std::unique_ptr<IZRTeamStatusDisplays> MakeDisplays(CZRTeamStatus* owner) {
    return std::make_unique<CDisplays>(owner, g_Font);
}

}  // namespace score_displays_detail

using namespace score_displays_detail;

std::string FormatGameClock(uint32_t gameMs) {
    const uint32_t s = gameMs / 1000;
    char text[64];
    // Fractions of a second are cut off: 3725000 ms is 3725 s and reads 01:02:05. Hours do not
    // wrap at 24.
    std::snprintf(text, sizeof text, "Game time: %02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    return text;
}

TRect ScoreTableRect(const TRect& view, int32_t slots, int32_t h, bool adventure) {
    if (adventure) return TRect{0, 0, 0, 0};
    // One row more than there are slots, for the title, plus 10 pixels. With view.bottom 767, four
    // slots and a line height of 12, top is 767 - 70 = 697. The bottom edge lies 10 pixels below
    // the view. An adventure has no table, so its rectangle shrinks to the origin.
    const int32_t top = view.bottom - ((slots + 1) * h + 10);
    return TRect{view.right - kScoreTableWidth, top, view.right, view.bottom + 10};
}

TRect StatusDisplayRect(const TRect& view, int32_t h) {
    // Two lines starting 10 pixels below the view's top, with inclusive edges: for top 0 and a
    // line height of 12, rows 10 to 33.
    return TRect{view.right - kScoreTableWidth, view.top + 10, view.right - 1, view.top + 10 + 2 * h - 1};
}

std::string StatusSecondLine(bool replay, uint32_t replayEnd, uint32_t gameTime, const std::string& line) {
    if (!replay) return line;
    // A replay ignores the player's own line. Reaching the end counts as finished: with both times
    // at 60000 the text is "Replay (finished)".
    return Translate(replayEnd > gameTime ? "Replay" : "Replay (finished)", "");
}

// ---- the score table ----

namespace score_displays_detail {

// The slots with a row: not disabled, and in the game or holding something on the map.
uint32_t UsedSlots() {
    CZRBasicGame* game = GetCurrentGame();
    TZRBasicGameSettings* settings = game ? game->GetSettings() : nullptr;
    if (!settings) return 0;
    const uint32_t present = PlayersOnMap();
    uint32_t used = 0;
    for (int32_t i = 0; i < 8; ++i) {
        const CZRPlayer& p = GetWorld().State().players[i];
        // A slot with status 0 still gets a row when it owns something on the map; a disabled slot
        // gets none, whatever it owns.
        if (settings->playerdata[i].control != kSlotDisabled && (p.status != 0 || (present >> i & 1))) used |= 1u << i;
    }
    return used;
}

}  // namespace score_displays_detail

// The rows are chosen here, once. Nothing below changes them, so a player who loses everything
// later keeps his row.
CZRScoreVisible::CZRScoreVisible(CZRTeamStatus* owner, CGlyphFont* font) : CZRScoreVisible(owner, font, UsedSlots()) {}

CZRScoreVisible::CZRScoreVisible(CZRTeamStatus* owner, CGlyphFont* font, uint32_t usedSlots)
    : m_Owner(owner), m_Font(font) {
    // Has to run before Layout, which takes the table's height from m_Slots.
    for (int32_t i = 0; i < 8; ++i) {
        m_Used[i] = (usedSlots >> i & 1) != 0;
        m_Slots += m_Used[i] ? 1 : 0;
    }
    CZRBasicGame* game = GetCurrentGame();
    // Back-dates the last computation by 1001 ms so that the first drawing finds the scores due.
    // The subtraction may wrap below 0 early in a game; unsigned arithmetic still gives a
    // difference of 1001.
    m_Stamp = (game ? game->Clock().GetLastReal() : 0) - 1001;
    // Linked before Layout, because Layout sorts the table into the view's bins only when it is
    // linked.
    m_Link.Link(this, kTeamStatusDepth, 0);
    Layout();
}

CZRScoreVisible::~CZRScoreVisible() {
    // The table's area is marked for redrawing while its bounds are still known; unlinking then
    // keeps the view from calling a destroyed object.
    score_displays_detail::Invalidate(m_VisBounds);
    m_Link.Unlink();
}

// The position is held in several places (the position, the link, the bounds and the area), and
// they must agree: the view sorts by the link, while Draw tests and places by the bounds.
void CZRScoreVisible::Layout() {
    const TRect r = ScoreTableRect(ViewRect(), m_Slots, LineHeight(m_Font), GetWorld().State().adventure);
    m_VisPos = TPoint{r.left, r.top};
    m_Link.x = r.left;
    m_Link.y = r.top;
    SetVisBounds(r);
    m_VisArea = r;
    if (CZRView* v = GetMapView(); v && m_Link.IsLinked()) v->SortIntoBin(&m_Link);
}

// The table moves over the map as the view scrolls. The old place is invalidated before Layout and
// the new one after it; leaving out the first would leave a stale copy behind.
bool CZRScoreVisible::UpdateViewCell() {
    score_displays_detail::Invalidate(m_VisBounds);
    Layout();
    score_displays_detail::Invalidate(m_VisBounds);
    return false;
}

bool CZRScoreVisible::Recompute(uint32_t realNow) {
    // When not yet due, the numbers and columns of the last pass stay and are drawn again, so the
    // team sums are not worked out on each frame.
    if (!ScoresDue(m_Stamp, realNow)) return false;
    m_Stamp = realNow;
    CZRBasicGame* game = GetCurrentGame();
    if (!game) return true;
    const int32_t mode = m_Owner->GetScoreMode();
    int32_t widest = 0;
    for (int32_t i = 0; i < 8; ++i) {
        if (!m_Used[i]) continue;
        m_Player[i] = ScoreOf(*game, i, mode);
        m_Team[i] = TeamScoreOf(i, mode);
        widest = std::max(widest, Width(m_Font, std::to_string(m_Team[i])));
    }
    const int32_t slash = Width(m_Font, "/");
    for (int32_t i = 0; i < 8; ++i) {
        if (!m_Used[i]) continue;
        // Team scores are right-aligned, and the slashes line up in one column left of the widest
        // of them. If the widest takes 28 pixels, the slash 4 and this player's score 7, the score
        // starts 39 pixels from the right edge. A narrower team score leaves a gap after its
        // slash.
        m_PlayerX[i] = kScoreTableWidth - Width(m_Font, std::to_string(m_Player[i])) - slash - widest;
        m_TeamX[i] = kScoreTableWidth - Width(m_Font, std::to_string(m_Team[i]));
    }
    return true;
}

void CZRScoreVisible::DrawAt(CDC* dc, int32_t x, int32_t y) {
    if (IsHidden() || !dc) return;
    CZRBasicGame* game = GetCurrentGame();
    Recompute(game ? game->Clock().GetLastReal() : m_Stamp + 1000);
    const int32_t a = LineHeight(m_Font);
    ShadowText(dc, m_Font, x + a + 4, y, Translate(ScoreModeTitle(m_Owner->GetScoreMode()), "score"));
    int32_t k = 0;
    for (int32_t i = 0; i < 8; ++i) {
        if (!m_Used[i]) continue;
        // Counts rows, not slots, so unused slots leave no gap: with slots 0 and 3 in use they
        // take rows 1 and 2. Row 0 is the title.
        ++k;
        const int32_t yk = y + k * a;
        const CZRPlayer& p = GetWorld().State().players[i];
        ShadowText(dc, m_Font, x + a + 4, yk, p.name);
        ShadowText(dc, m_Font, x + m_PlayerX[i], yk, std::to_string(m_Player[i]) + "/");
        ShadowText(dc, m_Font, x + m_TeamX[i], yk, std::to_string(m_Team[i]));
        if (p.status == kPlayerOutOfGame) {
            const int32_t mid = yk + a / 2;
            const int32_t nameEnd = x + a + 4 + Width(m_Font, p.name);
            // Two strokes, one through the name and one through both scores, with the space
            // between them left clear. Each is a white line between two black ones.
            for (auto [x0, x1] : {std::pair{x + a + 4, nameEnd}, std::pair{x + m_PlayerX[i], x + kScoreTableWidth}}) {
                HLine(dc, x0, x1, mid - 1, kBlack);
                HLine(dc, x0, x1, mid + 1, kBlack);
                HLine(dc, x0, x1, mid, kWhite);
            }
        }
        // The player's colour square: two nested black frames with the fill inside. At a line
        // height of 12 the frames span 1 to 10 and 2 to 9 and the fill 3 to 8. Below a line height
        // of 8 the fill is left out.
        Outline(dc, x + 1, yk + 1, x + a - 2, yk + a - 2, kBlack);
        Outline(dc, x + 2, yk + 2, x + a - 3, yk + a - 3, kBlack);
        if (a - 4 > 3)
            dc->FillRect(TRect16{static_cast<int16_t>(x + 3), static_cast<int16_t>(yk + 3),
                                 static_cast<int16_t>(x + a - 4), static_cast<int16_t>(yk + a - 4)},
                         static_cast<uint32_t>(p.color));
    }
}

void CZRScoreVisible::Draw(CZRViewSurface& surface, CZRZBinLink*) {
    CDC* dc = surface.GetDC();
    // The bounds are in map coordinates, as is the clip rectangle they are tested against;
    // subtracting the surface's origin gives the place on its DC. DrawAt itself checks whether the
    // table is hidden.
    if (!dc || !Meets(m_VisBounds, surface.GetClipRect())) return;
    const TPoint o = surface.GetOrigin();
    DrawAt(dc, m_VisBounds.left - o.x, m_VisBounds.top - o.y);
}

// ---- the clock and status line ----

CZRStatusVisible::CZRStatusVisible(CZRTeamStatus* owner, CGlyphFont* font) : m_Owner(owner), m_Font(font) {
    // As with the score table, the link must exist before Layout can sort it.
    m_Link.Link(this, kTeamStatusDepth, 0);
    Layout();
}

CZRStatusVisible::~CZRStatusVisible() {
    score_displays_detail::Invalidate(m_VisBounds);
    m_Link.Unlink();
}

void CZRStatusVisible::Layout() {
    const TRect r = StatusDisplayRect(ViewRect(), LineHeight(m_Font));
    m_VisPos = TPoint{r.left, r.top};
    m_Link.x = r.left;
    m_Link.y = r.top;
    SetVisBounds(r);
    m_VisArea = r;
    if (CZRView* v = GetMapView(); v && m_Link.IsLinked()) v->SortIntoBin(&m_Link);
}

bool CZRStatusVisible::UpdateViewCell() {
    // Old place first, then the new one, as for the score table.
    score_displays_detail::Invalidate(m_VisBounds);
    Layout();
    score_displays_detail::Invalidate(m_VisBounds);
    return false;
}

void CZRStatusVisible::DrawAt(CDC* dc, int32_t x, int32_t y) {
    if (IsHidden() || !m_Font || !dc) return;
    CZRBasicGame* game = GetCurrentGame();
    if (!game) return;
    const int32_t local = GetWorld().State().localPlayer;
    const bool replay = game->playingDemo;
    // A local player number past the last line shows nothing, except in a replay, where the second
    // line does not depend on the player.
    if (local >= CZRTeamStatus::kLines && !replay) return;
    const uint32_t now = game->Clock().GetGameTime();
    ShadowText(dc, m_Font, x + 4, y, FormatGameClock(now));
    // A negative player number gets this far and has no line of its own; the clock is still drawn,
    // and ShadowText skips the empty text.
    const std::string line = local >= 0 && local < CZRTeamStatus::kLines ? m_Owner->GetLine(local).text : std::string();
    ShadowText(dc, m_Font, x + 4, y + LineHeight(m_Font),
               StatusSecondLine(replay, game->Replays().GetSavedTime(), now, line));
}

void CZRStatusVisible::Draw(CZRViewSurface& surface, CZRZBinLink*) {
    CDC* dc = surface.GetDC();
    if (!dc || IsHidden() || !m_Font || !Meets(m_VisBounds, surface.GetClipRect())) return;
    const TPoint o = surface.GetOrigin();
    DrawAt(dc, m_VisBounds.left - o.x, m_VisBounds.top - o.y);
}

// ---- the global spells' countdown ----

CZRSpellCountdownVisible::CZRSpellCountdownVisible(CGlyphFont* font) : m_Font(font) {
    m_Link.Link(this, CZRGlobalSpellsVisible::kDepth, 0);
    Layout();
}

CZRSpellCountdownVisible::~CZRSpellCountdownVisible() {
    score_displays_detail::Invalidate(m_VisBounds);
    m_Link.Unlink();
}

void CZRSpellCountdownVisible::Layout() {
    const TRect view = ViewRect();
    // A strip along the view's right edge, over its full height; how much of it is painted is up
    // to the overlay.
    const TRect r{view.right - kScoreTableWidth, view.top, view.right, view.bottom};
    m_VisPos = TPoint{r.left, r.top};
    m_Link.x = r.left;
    m_Link.y = r.top;
    SetVisBounds(r);
    m_VisArea = r;
    if (CZRView* v = GetMapView(); v && m_Link.IsLinked()) v->SortIntoBin(&m_Link);
}

bool CZRSpellCountdownVisible::UpdateViewCell() {
    // Only follows the view; unlike the other two displays, it invalidates nothing here.
    Layout();
    return false;
}

void CZRSpellCountdownVisible::DrawAt(CDC* dc, int32_t x, int32_t y, const TRect& dirty) {
    CZRGlobalSpells* spells = GetWorld().GetGlobalSpells();
    if (!dc || !spells || !m_Font) return;
    const TRect view = ViewRect();
    // The overlay draws in map coordinates and the canvas shifts them. With view.left 500 and x 0
    // the shift is -500, so column 900 lands at 400. The dirty rectangle is passed on unshifted,
    // in the overlay's own coordinates.
    CSpellCanvas canvas(dc, m_Font, TPoint{x - view.left, y - view.top});
    spells->GetOverlay().Draw(canvas, dirty);
}

void CZRSpellCountdownVisible::Draw(CZRViewSurface& surface, CZRZBinLink*) {
    CDC* dc = surface.GetDC();
    if (!dc || !Meets(m_VisBounds, surface.GetClipRect())) return;
    const TPoint o = surface.GetOrigin();
    const TRect view = ViewRect();
    // Passes the view's corner, not the strip's, because DrawAt subtracts that corner again; what
    // remains is a shift by minus the surface's origin.
    DrawAt(dc, view.left - o.x, view.top - o.y, surface.GetClipRect());
}

// The right edge is inclusive, so a view over columns 0 to 1023 answers 1024.
int32_t CZRInGameSpellsView::GetScreenWidth() { return ViewRect().right + 1; }
int32_t CZRInGameSpellsView::GetViewTop() { return ViewRect().top; }
int32_t CZRInGameSpellsView::GetTeamStatusHeight() {
    CZRTeamStatus* status = GetTeamStatus();
    return status ? status->GetStatusHeight() : 0;
}
// The test matters: LineHeight alone would answer 1 without a font, and here 0 is wanted, the same
// answer CSpellCanvas gives.
int32_t CZRInGameSpellsView::GetLineHeight() { return g_Font ? LineHeight(g_Font) : 0; }
uint16_t CZRInGameSpellsView::GetPlayerColour(int32_t player) {
    const CZRPlayer* p = GetWorld().State().GetPlayer(player);
    return p ? static_cast<uint16_t>(p->color) : 0;
}
void CZRInGameSpellsView::Invalidate(const TRect& r) { score_displays_detail::Invalidate(r); }
// The leading :: picks the free function; without it the method would call itself forever.
void CZRInGameSpellsView::UpdateTeamStatus() { ::UpdateTeamStatus(); }

void InstallTeamStatusDisplays(CGlyphFont* font) {
    // Stored before the maker is set, since MakeDisplays reads it. A null font withdraws both the
    // maker and the spells' view. Displays made earlier still hold the old pointer, so that font
    // has to outlive them.
    g_Font = font;
    SetTeamStatusDisplaysMaker(font ? MakeDisplays : nullptr);
    if (font)
        GetWorld().Ports().spellsView.Install(&g_SpellsView);
    else
        GetWorld().Ports().spellsView.Remove(&g_SpellsView);
}
