/*
 * Keeps each player's explored ground and answers questions about it for objects, scripts and the
 * fog. MarkCircle and ExploreCircle send partly covered slots through MarkSlot, which opens fine
 * grids, raises their levels and flags the slot in m_Changed. OnUpdate, rescheduling itself, works
 * through those flags and turns finished fine grids into explored slots. IsExplored and ApplyToFog
 * only read the result. The grids are addressed in map units, and markings, ExploreAll and tidying
 * steps are folded into the exploration state hash, so their order matters. The free functions
 * reach the current map's object through function pointers held in the world.
 */
#include "game/map/exploration.h"

#include "engine/core/isqrt.h"
#include "game/map/map.h"
#include "game/world/world.h"
#include "object/object_log.h"
#include "object/persist_stream.h"
#include "object/thread_manager.h"

#include <algorithm>
#include <cmath>

namespace exploration_detail {

// The game's answers to what is explored and its markings, kept in the world.
TExplorationHooks& Hooks() {
    std::unique_ptr<TExplorationHooks>& hooks = GetWorld().Part<TExplorationHooks>();
    // The part is made on first use, so reading a hook before any is set finds null pointers in a
    // default object, which the free functions test for.
    if (!hooks) hooks = std::make_unique<TExplorationHooks>();
    return *hooks;
}

// Rounds up to a multiple of the grid's width granule, then caps at the largest side a grid may
// have. The sum is done in 64 bits because dwsize + g - 1 could wrap in 32. Persist compares
// loaded grids with this same result.
uint32_t RoundedSize(uint32_t dwsize) {
    const uint32_t g = ZRGridExplSlot::kWidthGranule;
    const uint64_t r = (static_cast<uint64_t>(dwsize) + g - 1) / g * g;
    return r > ZRGridBase::kMaxSide ? ZRGridBase::kMaxSide : static_cast<uint32_t>(r);
}

// Division rounding toward minus infinity, so that points left of or above the map fall into
// slots that are skipped rather than into slot 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// The remainder is never negative for a positive b: for a = -5 and b = 16, FloorDiv gives -1 and
// this gives 11. The blends rely on that, since the remainder is their fraction.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// The circle masks of the sight markings: edge band of 96 units (7 cells), built once for the
// process and never changed.
CRadiusMasks& Masks() {
    static CRadiusMasks s_Masks(96);
    return s_Masks;
}

// Bilinear blend of four values with 4-bit fractions.
inline uint32_t Blend16(uint32_t v00, uint32_t v10, uint32_t v01, uint32_t v11, uint32_t fx, uint32_t fy) {
    // Each pair of weights sums to 16, so the four together sum to 256 and the shift by 8 brings
    // the result back to the scale of the inputs: four values of 15 give 15 * 256 >> 8 = 15.
    const uint32_t top = v00 * (16 - fx) + v10 * fx;
    const uint32_t bottom = v01 * (16 - fx) + v11 * fx;
    return (top * (16 - fy) + bottom * fy) >> 8;
}

// The level of a directly computed circle at distance d: 15 well inside, falling to 0 across
// the last 96 units. Script circles may be far off the map and huge, so the squares are wide.
inline uint32_t DirectLevel(int64_t dx, int64_t dy, int64_t R) {
    const unsigned __int128 d2 = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                 static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
    // Compared in 128 bits before narrowing: with offsets near 2^32 the sum would not fit the
    // 64-bit root, while anything that passes is at most R squared.
    if (d2 > static_cast<unsigned __int128>(R) * static_cast<unsigned __int128>(R)) return 0;
    const int64_t d = static_cast<int64_t>(ISqrt64(static_cast<uint64_t>(d2)));  // d2 <= R^2 < 2^63
    if (d > R) return 0;
    if (d < R - 96) return 15;
    // At d = R - 96 this gives 96 * 15 / 96 = 15, so it joins the flat part without a step; at d =
    // R - 48, the radius the caller asked for, it gives 7. A circle with R below 96 stays under 15
    // even at its centre: R = 58 gives 9.
    return static_cast<uint32_t>((R - d) * 15 / 96);
}

}  // namespace exploration_detail

void SetExplorationHooks(const TExplorationHooks& hooks) { exploration_detail::Hooks() = hooks; }

void InstallMapExplorationHooks() {
    // The lambdas capture nothing, as they must to become plain function pointers. They look up
    // the current map on each call, so the hooks need no reinstalling when the map changes.
    TExplorationHooks h;
    h.isExplored = [](TPoint p, int32_t player) {
        CZRMap* map = GetCurrentMap();
        return !map || !map->GetExploration() || map->GetExploration()->IsExplored(p, player);
    };
    h.markCircle = [](int32_t x, int32_t y, int32_t radius, uint32_t mask) {
        CZRMap* map = GetCurrentMap();
        if (map && map->GetExploration()) map->GetExploration()->MarkCircle(x, y, radius, mask);
    };
    SetExplorationHooks(h);
}

// Players above 7 are answered before the hook is consulted. A negative player does reach the
// hook, and the map's exploration then answers false because GetState gives 0 for it.
bool IsExplored(TPoint p, int32_t player) {
    if (player > 7) return true;
    return exploration_detail::Hooks().isExplored ? exploration_detail::Hooks().isExplored(p, player) : true;
}

void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    if (exploration_detail::Hooks().markCircle) exploration_detail::Hooks().markCircle(x, y, radius, playerMask);
}

CZRExploration::CZRExploration() = default;

CZRExploration::CZRExploration(uint32_t dwsize)
    : CZRThreadable(GetGameScheduler(0), false, false), m_DwSize(dwsize), m_Slots(exploration_detail::RoundedSize(dwsize), 0),
      m_Changed(exploration_detail::RoundedSize(dwsize), 0) {
    // Only this constructor sizes the grids and allocates thread slots; an object from the default
    // constructor has m_DwSize 0.
    AllocThreadSlots();
}

CZRExploration::~CZRExploration() = default;

// Tests a point against the grid's rounded size, which may exceed m_DwSize. SlotOnMap is the
// stricter test, for slot origins, and takes 64-bit values so that slots computed far off the map
// can be rejected before any narrowing.
bool CZRExploration::InGrid(TPoint p) const {
    return m_Slots.HasCells() && p.x >= 0 && p.y >= 0 && static_cast<uint32_t>(p.x) < m_Slots.GetWidth() &&
           static_cast<uint32_t>(p.y) < m_Slots.GetHeight();
}

bool CZRExploration::SlotOnMap(int64_t sx, int64_t sy) const {
    return m_Slots.HasCells() && sx >= 0 && sy >= 0 && sx < m_DwSize && sy < m_DwSize &&
           sx < m_Slots.GetWidth() && sy < m_Slots.GetHeight();
}

uint32_t CZRExploration::GetState(TPoint p, int32_t player) const {
    if (player < 0 || player >= kPlayers || !InGrid(p)) return 0;
    return Pair(m_Slots.Get(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)), player);
}

void CZRExploration::SetState(TPoint p, int32_t player, uint32_t state) {
    if (player < 0 || player >= kPlayers || !InGrid(p)) return;
    SetPair(m_Slots, static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), player, state);
}

uint32_t CZRExploration::GetChanged(TPoint p, int32_t player) const {
    if (player < 0 || player >= kPlayers || !InGrid(p) || !m_Changed.HasCells()) return 0;
    return Pair(m_Changed.Get(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)), player);
}

void CZRExploration::SetPair(ZRGridExplSlot& grid, uint32_t sx, uint32_t sy, int32_t player, uint32_t pair) {
    // Player n owns bits 2n and 2n + 1 of the slot value. For player 3 the mask clears bits 6 and
    // 7, and the other seven players' pairs stay as they were.
    const uint32_t v = grid.Get(sx, sy) & ~(3u << (2 * player));
    grid.Set(sx, sy, v | ((pair & 3u) << (2 * player)));
}

// With create set, the result for a valid player is not null but may be a grid without cells when
// memory ran out, so callers test HasCells before using it. Such a grid still sits in the map and
// is handed out again until it is dropped. The pointer stays good until the entry is erased, as
// the map holds the grids through unique_ptr.
ZRGridExplFine* CZRExploration::FineGrid(int32_t player, uint32_t slotX, uint32_t slotY, bool create) {
    if (player < 0 || player >= kPlayers) return nullptr;
    const Key key{static_cast<int16_t>(slotX), static_cast<int16_t>(slotY)};
    auto it = m_Fine[player].find(key);
    if (it != m_Fine[player].end()) return it->second.get();
    if (!create) return nullptr;
    auto grid = std::make_unique<ZRGridExplFine>(kSlotSize, kSlotSize);
    ZRGridExplFine* g = grid.get();
    m_Fine[player].emplace(key, std::move(grid));
    return g;
}

const ZRGridExplFine* CZRExploration::FindFineGrid(int32_t player, uint32_t slotX, uint32_t slotY) const {
    if (player < 0 || player >= kPlayers) return nullptr;
    auto it = m_Fine[player].find(Key{static_cast<int16_t>(slotX), static_cast<int16_t>(slotY)});
    // A grid without cells is reported as missing, so readers need only a null test.
    return it == m_Fine[player].end() || !it->second->HasCells() ? nullptr : it->second.get();
}

size_t CZRExploration::GetFineGridCount(int32_t player) const {
    return player >= 0 && player < kPlayers ? m_Fine[player].size() : 0;
}

void CZRExploration::DropFineGrid(int32_t player, uint32_t slotX, uint32_t slotY) {
    // Does not check the player, which must be 0..7. Pointers obtained earlier from FineGrid for
    // this slot dangle afterwards.
    m_Fine[player].erase(Key{static_cast<int16_t>(slotX), static_cast<int16_t>(slotY)});
}

bool CZRExploration::IsExplored(TPoint p, int32_t player) const {
    if (player > 7) return true;
    switch (GetState(p, player)) {
    case 0: return false;
    case 3: return true;
    default: break;
    }
    // A non-zero state means the point lies in the grid, so its coordinates are not negative and
    // the casts hold. Fine grids take offsets from the slot's origin: x = 1500 lies in slot 1024
    // at offset 476. Any level above 0 counts as explored, so the soft edge counts too.
    const uint32_t sx = static_cast<uint32_t>(p.x) / kSlotSize * kSlotSize, sy = static_cast<uint32_t>(p.y) / kSlotSize * kSlotSize;
    const ZRGridExplFine* fine = FindFineGrid(player, sx, sy);
    return fine && fine->Get(static_cast<uint32_t>(p.x) - sx, static_cast<uint32_t>(p.y) - sy) != 0;
}

// Collects the new states of all players in a local copy of the slot value and stores it once at
// the end, so `mark` must not change m_Slots itself. Slots in state 1 or 3 are skipped for that
// player. The caller has to pass a slot that is on the map.
template <class Mark> void CZRExploration::MarkSlot(uint32_t sx, uint32_t sy, uint32_t playerMask, Mark&& mark) {
    uint32_t value = m_Slots.Get(sx, sy);
    for (int32_t p = 0; p < kPlayers; ++p) {
        if (!(playerMask & (1u << p))) continue;
        const uint32_t state = Pair(value, p);
        if (state != 0 && state != 2) continue;
        ZRGridExplFine* fine = FineGrid(p, sx, sy, true);
        if (!fine->HasCells()) continue;  // no memory for it: the slot stays as it was
        if (state == 0) {
            // A fine grid may already exist for a slot in state 0, for instance after SetState;
            // its old levels must not show through once the state becomes 2.
            fine->Clear();
            value = (value & ~(3u << (2 * p))) | (2u << (2 * p));
        }
        mark(*fine);
        // Only the low bit is set, so a pair of 2 (being completed) becomes 3. OnUpdate then
        // judges the grid afresh instead of simply carrying on with the completion.
        SetPair(m_Changed, sx, sy, p, Pair(m_Changed.Get(sx, sy), p) | 1u);
    }
    m_Slots.Set(sx, sy, value);
}

void CZRExploration::MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    playerMask &= 0xFFu;
    if (radius <= 0 || !playerMask || !m_Slots.HasCells()) return;
    // Folded after the early return, so calls that cannot mark anything leave the hash alone, and
    // before the slots are visited, so the hash records the request whether or not it changes a
    // level.
    FoldCircle(1, x, y, radius, playerMask);
    const int64_t R = static_cast<int64_t>(radius) + kEdgeWidth;
    const int64_t ql = x - R, qt = y - R, qr = x + R, qb = y + R;
    const int k = CRadiusMasks::MaskCells(static_cast<int>(std::min<int64_t>(R, 0x7FFFFFFF)));
    const uint32_t* mask = exploration_detail::Masks().GetMask(static_cast<int>(std::min<int64_t>(R, 0x7FFFFFFF)));
    const int64_t rowLength = CRadiusMasks::RowLength(k);
    // Keeps the four mask entries read below within the table. With dx from -(k - 1) * 16 to (k -
    // 1) * 16, col runs from 1 to 2k - 1 and its right neighbour reaches at most 2k; rows behave
    // the same.
    const int64_t reach = static_cast<int64_t>(k - 1) * 16;
    // Only the slot of the centre and its eight neighbours are visited. That covers an R of up to
    // 1024, a radius of 976, wherever the centre lies in its slot.
    const int64_t sx0 = exploration_detail::FloorDiv(x, kSlotSize) * kSlotSize, sy0 = exploration_detail::FloorDiv(y, kSlotSize) * kSlotSize;
    for (int64_t sx = sx0 - kSlotSize; sx <= sx0 + kSlotSize; sx += kSlotSize) {
        for (int64_t sy = sy0 - kSlotSize; sy <= sy0 + kSlotSize; sy += kSlotSize) {
            if (!SlotOnMap(sx, sy)) continue;
            if (sx > qr || sx + kSlotSize - 1 < ql || sy > qb || sy + kSlotSize - 1 < qt) continue;
            MarkSlot(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), playerMask, [&](ZRGridExplFine& fine) {
                for (uint32_t j = 0; j < kSlotSize; j += kFineCell) {
                    const int64_t dy = sy + j - y;
                    if (dy < -reach || dy > reach) continue;
                    // The mask's centre is entry k in both directions, with entries 16 units
                    // apart. A cell is sampled at its top left corner: dx = -5 gives column k - 1
                    // with fraction 11, between the entries at -16 and 0.
                    const int64_t row = k + exploration_detail::FloorDiv(dy, 16);
                    const uint32_t fy = static_cast<uint32_t>(exploration_detail::FloorMod(dy, 16));
                    for (uint32_t i = 0; i < kSlotSize; i += kFineCell) {
                        const int64_t dx = sx + i - x;
                        if (dx < -reach || dx > reach) continue;
                        const int64_t col = k + exploration_detail::FloorDiv(dx, 16);
                        const uint32_t fx = static_cast<uint32_t>(exploration_detail::FloorMod(dx, 16));
                        const uint32_t* m0 = mask + row * rowLength + col;
                        const uint32_t* m1 = m0 + rowLength;
                        // Dividing by 512 turns the mask's scale into levels, so a blended value
                        // of 7680 becomes 15.
                        const uint32_t level = exploration_detail::Blend16(m0[0], m0[1], m1[0], m1[1], fx, fy) / 512;
                        // Levels only rise, so overlapping circles keep the higher value and the
                        // order of markings does not affect the levels.
                        if (level > fine.Get(i, j)) fine.Set(i, j, level);
                    }
                }
            });
        }
    }
}

// Tests the farthest corner for full cover, then the nearest corner, then whether the circle
// reaches the slot across an edge. For the slot 0..1023 and centre (512, 512), the farthest corner
// is 512 away on both axes, so r = 725 gives 1 and r = 724 gives 0. The slot's right and bottom
// are inclusive.
int CZRExploration::Classify(const TRect& slot, int32_t x, int32_t y, int64_t r) {
    const int64_t R = r;
    if (slot.left > x + R || slot.right < x - R || slot.top > y + R || slot.bottom < y - R) return -1;
    const int64_t dl = std::abs(static_cast<int64_t>(x) - slot.left), dr = std::abs(static_cast<int64_t>(x) - slot.right);
    const int64_t dt = std::abs(static_cast<int64_t>(y) - slot.top), db = std::abs(static_cast<int64_t>(y) - slot.bottom);
    // Distances reach 2^32 for circles far off the map: the sums of squares need 65 bits.
    auto within = [R](int64_t a, int64_t b) {
        using W = __int128;
        return static_cast<W>(R) * R >= static_cast<W>(a) * a + static_cast<W>(b) * b;
    };
    if (within(std::max(dl, dr), std::max(dt, db))) return 1;
    if (within(std::min(dl, dr), std::min(dt, db))) return 0;
    // The nearest corner can be out of reach while the circle still meets the slot, when the
    // centre lies inside it or straight beside it. With centre (512, 512) and r = 100 the corners
    // are over 700 away, yet the answer is 0. The next line does the same for centres above or
    // below.
    if (x >= slot.left - R && x <= slot.right + R && y >= slot.top && y <= slot.bottom) return 0;
    if (x >= slot.left && x <= slot.right && y >= slot.top - R && y <= slot.bottom + R) return 0;
    return -1;
}

void CZRExploration::ExploreCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    playerMask &= 0xFFu;
    if (radius <= 0 || !playerMask || !m_Slots.HasCells()) return;
    FoldCircle(2, x, y, radius, playerMask);
    const int64_t R = static_cast<int64_t>(radius) + kEdgeWidth;
    // The first multiple of 16 beyond R. Past it all four sample points lie outside the circle and
    // give 0, so skipping those cells loses nothing: R = 148 gives 160.
    const int64_t reach = (R / 16 + 1) * 16;
    // The slots of the circle's square, kept to the grid: a script may ask for any radius.
    const int64_t limit = std::min<int64_t>(m_DwSize, m_Slots.GetWidth());
    // The end is exclusive: the slot after the one holding x + R, cut to the grid. Clamping here
    // rather than relying on SlotOnMap alone keeps a huge radius from looping over slots that do
    // not exist.
    const int64_t sxEnd = std::min(limit, (exploration_detail::FloorDiv(x + R, kSlotSize) + 1) * kSlotSize);
    const int64_t syEnd = std::min(limit, (exploration_detail::FloorDiv(y + R, kSlotSize) + 1) * kSlotSize);
    const int64_t sxBegin = std::max<int64_t>(0, exploration_detail::FloorDiv(x - R, kSlotSize) * kSlotSize);
    const int64_t syBegin = std::max<int64_t>(0, exploration_detail::FloorDiv(y - R, kSlotSize) * kSlotSize);
    for (int64_t sx = sxBegin; sx < sxEnd; sx += kSlotSize) {
        for (int64_t sy = syBegin; sy < syEnd; sy += kSlotSize) {
            if (!SlotOnMap(sx, sy)) continue;
            const TRect slot{static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(sx + kSlotSize - 1),
                             static_cast<int32_t>(sy + kSlotSize - 1)};
            if (Classify(slot, x, y, R) == -1) continue;
            const uint32_t usx = static_cast<uint32_t>(sx), usy = static_cast<uint32_t>(sy);
            // radius - 48 equals R - 96, the distance up to which DirectLevel gives 15. A slot
            // wholly inside it would be filled with 15 anyway, so it can become explored without a
            // fine grid.
            const int inner = Classify(slot, x, y, radius - kEdgeWidth);
            if (inner == 1) {
                uint32_t value = m_Slots.Get(usx, usy);
                for (int32_t p = 0; p < kPlayers; ++p) {
                    if (!(playerMask & (1u << p))) continue;
                    const uint32_t state = Pair(value, p);
                    if (state == 2) {
                        DropFineGrid(p, usx, usy);
                        SetPair(m_Changed, usx, usy, p, Pair(m_Changed.Get(usx, usy), p) & ~1u);
                    }
                    if (state == 0 || state == 2) value |= 3u << (2 * p);
                }
                m_Slots.Set(usx, usy, value);
            } else if (inner == 0) {
                MarkSlot(usx, usy, playerMask, [&](ZRGridExplFine& fine) {
                    for (uint32_t j = 0; j < kSlotSize; j += kFineCell) {
                        const int64_t dy = sy + j - y;
                        if (dy < -reach || dy > reach) continue;
                        // Levels are computed on a lattice of 16 units around the centre and
                        // blended, in the way MarkCircle reads its mask, but without a table, so
                        // the radius is not bound by a mask size.
                        const int64_t gy = exploration_detail::FloorDiv(dy, 16) * 16;
                        const uint32_t fy = static_cast<uint32_t>(dy - gy);
                        for (uint32_t i = 0; i < kSlotSize; i += kFineCell) {
                            const int64_t dx = sx + i - x;
                            if (dx < -reach || dx > reach) continue;
                            const int64_t gx = exploration_detail::FloorDiv(dx, 16) * 16;
                            const uint32_t fx = static_cast<uint32_t>(dx - gx);
                            const uint32_t level = exploration_detail::Blend16(exploration_detail::DirectLevel(gx, gy, R), exploration_detail::DirectLevel(gx + 16, gy, R),
                                                           exploration_detail::DirectLevel(gx, gy + 16, R), exploration_detail::DirectLevel(gx + 16, gy + 16, R), fx, fy);
                            if (level > fine.Get(i, j)) fine.Set(i, j, level);
                        }
                    }
                });
            }
        }
    }
}

// The top byte tells the events apart: 1 and 2 for circles, 3 for ExploreAll and 4 for a tidying
// step. The mask is already cut to 8 bits and fills bits 16 to 23, where a radius of 65536 or more
// mixes into it.
void CZRExploration::FoldCircle(uint32_t kind, int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    FoldStateHash(&CZRGameHashes::exploration, (kind << 24) ^ (playerMask << 16) ^ static_cast<uint32_t>(radius));
    FoldStateHash(&CZRGameHashes::exploration, (static_cast<uint32_t>(x) << 16) ^ static_cast<uint32_t>(y));
}

void CZRExploration::ExploreAll() {
    FoldStateHash(&CZRGameHashes::exploration, 3u << 24);
    // 0xFFFF is state 3 for all eight players. Slots of the rounded grid beyond m_DwSize are set
    // as well.
    if (m_Slots.HasCells())
        for (uint32_t y = 0; y < m_Slots.GetHeight(); y += kSlotSize)
            for (uint32_t x = 0; x < m_Slots.GetWidth(); x += kSlotSize) m_Slots.Set(x, y, 0xFFFF);
    for (auto& m : m_Fine) m.clear();
    // A flag left behind would make OnUpdate create a fine grid again for a slot that no longer
    // needs one.
    if (m_Changed.HasCells()) m_Changed.Clear();
}

uint32_t CZRExploration::NeighbourLevel(int64_t x, int64_t y, int32_t player) const {
    const int64_t sx = exploration_detail::FloorDiv(x, kSlotSize) * kSlotSize, sy = exploration_detail::FloorDiv(y, kSlotSize) * kSlotSize;
    // Beyond the map the level is 0, so partly explored ground next to the map's edge fades to
    // black there.
    if (!SlotOnMap(sx, sy)) return 0;
    switch (Pair(m_Slots.Get(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)), player)) {
    case 2: {
        const ZRGridExplFine* fine = FindFineGrid(player, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
        return fine ? fine->Get(static_cast<uint32_t>(x - sx), static_cast<uint32_t>(y - sy)) : 0;
    }
    case 3: return 15;
    default: return 0;
    }
}

void CZRExploration::ApplyToFog(const TFogCells& fog, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t player) const {
    if (player < 0 || player >= kPlayers || !fog.cells || !m_Slots.HasCells() || right < left || bottom < top) return;
    // The fog cells of the rectangle, kept inside the fog's buffer.
    auto firstCell = [](int64_t v, int32_t origin) { return std::max<int64_t>(0, exploration_detail::FloorDiv(v - origin + 15, 16)); };
    auto lastCell = [](int64_t v, int32_t origin, int32_t count) {
        return std::min<int64_t>(count - 1, exploration_detail::FloorDiv(v - origin, 16));
    };
    const int64_t limit = std::min<int64_t>(m_DwSize, m_Slots.GetWidth());
    const int64_t sxBegin = std::max<int64_t>(0, exploration_detail::FloorDiv(left, kSlotSize) * kSlotSize);
    const int64_t syBegin = std::max<int64_t>(0, exploration_detail::FloorDiv(top, kSlotSize) * kSlotSize);
    const int64_t sxEnd = std::min<int64_t>(limit, (exploration_detail::FloorDiv(right, kSlotSize) + 1) * kSlotSize);
    const int64_t syEnd = std::min<int64_t>(limit, (exploration_detail::FloorDiv(bottom, kSlotSize) + 1) * kSlotSize);
    for (int64_t sy = syBegin; sy < syEnd; sy += kSlotSize) {
        for (int64_t sx = sxBegin; sx < sxEnd; sx += kSlotSize) {
            const uint32_t state = Pair(m_Slots.Get(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)), player);
            // Explored slots leave the fog's own values untouched, and so does state 1.
            if (state != 0 && state != 2) continue;
            const int64_t i0 = firstCell(std::max<int64_t>(left, sx), fog.origin.x);
            const int64_t i1 = lastCell(std::min<int64_t>(right, sx + kSlotSize - 1), fog.origin.x, fog.stride);
            const int64_t j0 = firstCell(std::max<int64_t>(top, sy), fog.origin.y);
            const int64_t j1 = lastCell(std::min<int64_t>(bottom, sy + kSlotSize - 1), fog.origin.y, fog.rows);
            if (state == 0) {
                for (int64_t j = j0; j <= j1; ++j)
                    for (int64_t i = i0; i <= i1; ++i) fog.cells[j * fog.stride + i] = 0;
                continue;
            }
            const ZRGridExplFine* own = FindFineGrid(player, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
            auto level = [&](int64_t px, int64_t py) -> uint32_t {
                // px and py never lie before the slot, as the cells start at or after its origin.
                // Only the samples 32 units further on can leave it, to the right or below, and
                // those go through NeighbourLevel.
                if (own && px < sx + kSlotSize && py < sy + kSlotSize)
                    return own->Get(static_cast<uint32_t>(px - sx), static_cast<uint32_t>(py - sy));
                return NeighbourLevel(px, py, player);
            };
            for (int64_t j = j0; j <= j1; ++j) {
                const int64_t fy = fog.origin.y + j * 16;
                const uint32_t ay = static_cast<uint32_t>(fy & 31);
                for (int64_t i = i0; i <= i1; ++i) {
                    const int64_t fx = fog.origin.x + i * 16;
                    const uint32_t ax = static_cast<uint32_t>(fx & 31);
                    // Blends the fine cell holding the point with the next one, by the point's
                    // offset within its 32 units. With 15 on the left, 0 on the right, ax = 16 and
                    // ay = 0, top2 is 240 and v is 240 * 32 = 7680, half of the full 15360.
                    const uint32_t top2 = level(fx, fy) * (32 - ax) + level(fx + 32, fy) * ax;
                    const uint32_t bot2 = level(fx, fy + 32) * (32 - ax) + level(fx + 32, fy + 32) * ax;
                    // Levels x 1024 blended with fractions of 32: the weights sum to 1024.
                    const uint32_t v = top2 * (32 - ay) + bot2 * ay;
                    uint16_t& cell = fog.cells[j * fog.stride + i];
                    // The fog is only lowered, never raised, so ground the fog already shows
                    // darker stays so. v is at most 15360 and fits 16 bits.
                    if (v < cell) cell = static_cast<uint16_t>(v);
                }
            }
        }
    }
}

void CZRExploration::StartUpdates() { Schedule(kThreadUpdate, 0); }

void CZRExploration::OnThread(ThreadEntry* entry) {
    if (entry->id == kThreadUpdate) OnUpdate();
    else ObjectLog("Invalid thread ID: %d", static_cast<int>(entry->id));
}

// Steps along x first and wraps to the first slot at the end: with m_DwSize 2048 the order is (0,
// 0), (1024, 0), (0, 1024), (1024, 1024) and again (0, 0). The player restarts at 0 for each slot.
bool CZRExploration::NextCursorSlot() {
    m_CursorPlayer = 0;
    m_CursorX += kSlotSize;
    if (m_CursorX >= m_DwSize) {
        m_CursorX = 0;
        m_CursorY += kSlotSize;
        if (m_CursorY >= m_DwSize) m_CursorY = 0;
    }
    return true;
}

// Handles at most one player of one slot per run. When the cursor's slot has nothing left, it
// walks on to the next flagged slot and stops there, leaving the work to the next run; with no
// flags at all it stops after one full round.
void CZRExploration::OnUpdate() {
    if (m_Slots.HasCells() && m_Changed.HasCells() && m_DwSize > 0) {
        const uint32_t startX = m_CursorX, startY = m_CursorY;
        for (;;) {
            const uint32_t pairs = m_Changed.Get(m_CursorX, m_CursorY);
            int32_t p = m_CursorPlayer;
            while (p < kPlayers && Pair(pairs, p) == 0) ++p;
            if (p < kPlayers) {
                const uint32_t sx = m_CursorX, sy = m_CursorY, pair = Pair(pairs, p);
                ZRGridExplFine* fine = FineGrid(p, sx, sy, true);
                if (fine->HasCells()) {
                    uint32_t below = 0;
                    for (uint32_t j = 0; j < kSlotSize; j += kFineCell)
                        for (uint32_t i = 0; i < kSlotSize; i += kFineCell) below += fine->Get(i, j) < 15;
                    const uint32_t last = kSlotSize - kFineCell;
                    const bool cornersOpen = fine->Get(0, 0) < 15 && fine->Get(last, 0) < 15 && fine->Get(0, last) < 15 &&
                                             fine->Get(last, last) < 15;
                    if (below == 0) {
                        // The local pointer `fine` dangles from here on; what follows uses only
                        // the saved slot origin and player. Grid, state and flag change together,
                        // so the slot is explored and is not visited again for this player.
                        DropFineGrid(p, sx, sy);
                        SetPair(m_Slots, sx, sy, p, 3);
                        SetPair(m_Changed, sx, sy, p, 0);
                    } else if (pair == 2 || (below <= kCompleteBelow && cornersOpen)) {
                        for (uint32_t j = 0; j < kSlotSize; j += kFineCell)
                            for (uint32_t i = 0; i < kSlotSize; i += kFineCell) {
                                const uint32_t v = fine->Get(i, j);
                                if (v < 15) fine->Set(i, j, v + 1);
                            }
                        SetPair(m_Changed, sx, sy, p, 2);
                    } else {
                        // Not close enough to finished: the fine grid stays and the slot is left
                        // alone until another marking flags it.
                        SetPair(m_Changed, sx, sy, p, 0);
                    }
                } else {
                    // Dropping the empty grid lets FineGrid attempt a new allocation next time;
                    // the changed pair is left set so that there is a next time.
                    DropFineGrid(p, sx, sy);  // no memory for it: try again on a later visit
                }
                // The slot, player and what the step left of it.
                FoldStateHash(&CZRGameHashes::exploration,
                              (4u << 24) ^ (static_cast<uint32_t>(p) << 20) ^ (sx / kSlotSize << 10) ^ (sy / kSlotSize) ^
                                  (Pair(m_Slots.Get(sx, sy), p) << 28) ^ (Pair(m_Changed.Get(sx, sy), p) << 30));
                // Moving on to the next player, rather than staying, gives every flagged player
                // and slot its turn. The cursor's player is back in 0..7 before the run ends,
                // which Persist requires when loading.
                m_CursorPlayer = p + 1;
                if (m_CursorPlayer >= kPlayers) NextCursorSlot();
                break;
            }
            NextCursorSlot();
            if (m_Changed.Get(m_CursorX, m_CursorY) != 0) break;
            if (m_CursorX == startX && m_CursorY == startY) break;
        }
    }
    // Rescheduled even when there was nothing to do, so the one call to StartUpdates keeps the
    // tidying going.
    Schedule(kThreadUpdate, kUpdateInterval);
}

void CZRExploration::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Exploration");
    CZRThreadable::Persist(stream);
    int32_t dwsize = static_cast<int32_t>(m_DwSize);
    stream.PersistInt(dwsize, "dwsize");
    // The object must already have been built for the same map size: loading checks the size and
    // does not adopt it. A later failure throws with some members already replaced, so the object
    // must not be used after that.
    if (stream.IsLoading && static_cast<uint32_t>(dwsize) != m_DwSize) throw CZRPersistException(ERR_INVALIDFORMAT);
    stream.PersistEmbedded(m_Slots, "slotgrid");
    if (stream.IsLoading) {
        if (m_Slots.GetWidth() != exploration_detail::RoundedSize(m_DwSize) || m_Slots.GetHeight() != m_Slots.GetWidth())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        for (auto& m : m_Fine) m.clear();
    }
    // No count or position is saved with the fine grids. The slot states, loaded just before, tell
    // which grids follow, so this order of x, y and player must be the same for saving and
    // loading, and m_Slots must come first.
    for (uint32_t x = 0; x < m_DwSize && x < m_Slots.GetWidth(); x += kSlotSize)
        for (uint32_t y = 0; y < m_DwSize && y < m_Slots.GetHeight(); y += kSlotSize)
            for (int32_t p = 0; p < kPlayers; ++p) {
                if (GetState(TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)}, p) != 2) continue;
                // Creating is needed when loading, as the map was just emptied. When saving it
                // also makes sure that a slot in state 2 without a grid still writes one, keeping
                // the stream in step.
                ZRGridExplFine* fine = FineGrid(p, x, y, true);
                stream.PersistEmbedded(*fine, "explslot");
                if (stream.IsLoading && (fine->GetWidth() != kSlotSize || fine->GetHeight() != kSlotSize))
                    throw CZRPersistException(ERR_INVALIDFORMAT);
            }
    // The tidying state, so that a loaded game completes the same slots at the same times.
    stream.PersistEmbedded(m_Changed, "changed");
    int32_t cx = static_cast<int32_t>(m_CursorX), cy = static_cast<int32_t>(m_CursorY), cp = m_CursorPlayer;
    stream.PersistInt(cx, "cursorx");
    stream.PersistInt(cy, "cursory");
    stream.PersistInt(cp, "cursorplayer");
    if (stream.IsLoading) {
        if (m_Changed.GetWidth() != m_Slots.GetWidth() || m_Changed.GetHeight() != m_Slots.GetHeight())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        // OnUpdate reads m_Changed at the cursor without a check of its own, so a loaded cursor
        // must be a slot origin below m_DwSize. The members are set only after all three values
        // pass.
        const auto slotOk = [&](int32_t v) { return v >= 0 && static_cast<uint32_t>(v) < m_DwSize && v % kSlotSize == 0; };
        if (!slotOk(cx) || !slotOk(cy) || cp < 0 || cp >= kPlayers) throw CZRPersistException(ERR_INVALIDFORMAT);
        m_CursorX = static_cast<uint32_t>(cx);
        m_CursorY = static_cast<uint32_t>(cy);
        m_CursorPlayer = cp;
    }
}
