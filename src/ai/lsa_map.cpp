// lsa_map.cpp -- the flood fills and the area records (see lsa_map.h).
#include "ai/lsa_map.h"

#include <algorithm>
#include <cstddef>

// Turns the pass and terrain grids into numbered land and sea areas with neighbours and hop
// distances. Build copies the pass grid into m_Work, runs a water and then a land FillPass, and
// hands the kept fills to BuildLSAs. FloodFill marks visited cells in m_Work and claims slots in
// m_Owned and m_Slots, so the order of fills decides who owns a shared slot. A fill's place in
// m_Fills is also its area index, which ties the slot map to the area list.
uint32_t TZRAIMapGrids::TerrainAt(int64_t x, int64_t y) const {
    if (!terrain || !terrain->HasCells() || terrain->GetWidth() == 0 || terrain->GetHeight() == 0) return 0;
    const int64_t w = terrain->GetWidth(), h = terrain->GetHeight();
    // FillPass probes 32 units past a cell's corner, which can lie beyond the map: with a width of
    // 1024 the last cell asks for 1008 + 32 = 1040 and reads 1023.
    x = std::clamp<int64_t>(x, 0, w - 1);
    y = std::clamp<int64_t>(y, 0, h - 1);
    return terrain->Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

bool TZRAIMapGrids::IsBlocked(uint32_t x, uint32_t y) const {
    if (!pass || !pass->HasCells() || x >= pass->GetWidth() || y >= pass->GetHeight()) return true;
    return pass->Get(x, y) != 0;
}

bool TZRLSA::operator==(const TZRLSA& o) const {
    return type == o.type && coverage == o.coverage && adj == o.adj && dists == o.dists &&
           std::equal(shipneed, shipneed + 16, o.shipneed) && std::equal(shipcount, shipcount + 16, o.shipcount) &&
           ships == o.ships;
}

void CZRLSAMap::SizeTo(uint32_t width, uint32_t height) {
    m_SlotResX = SlotRes(width);
    m_SlotResY = SlotRes(height);
    const size_t slots = static_cast<size_t>(m_SlotResX) * m_SlotResY;
    m_Slots.assign(slots, 0);
    m_Owned.assign(slots, 0);
    m_Entered.assign(slots, 0);
    // Fills are numbered from 1, so the zeros just written to m_Entered match no fill. Resetting
    // one without the other would make slots look already entered.
    m_FillNumber = 0;
}

void CZRLSAMap::Build(const TZRAIMapGrids& grids, std::vector<TZRLSA>* lsas) {
    m_Built = false;
    // The working copy of the pass grid, one byte a cell.
    m_CellsX = (grids.width + kCellSize - 1) / kCellSize;
    // Rounded up, so a side of 100 units gives 7 cells and the partial last cell is kept.
    m_CellsY = (grids.height + kCellSize - 1) / kCellSize;
    m_Work.assign(static_cast<size_t>(m_CellsX) * m_CellsY, 0);
    if (grids.pass && grids.pass->HasCells()) {
        // Rounded down, unlike the working copy: a cell the pass grid covers only in part counts
        // as blocked.
        const uint32_t pw = grids.pass->GetWidth() / kCellSize, ph = grids.pass->GetHeight() / kCellSize;
        const uint32_t* words = grids.pass->GetData();
        const uint32_t wordsPerRow = grids.pass->GetWordsPerRow();
        for (uint32_t cy = 0; cy < m_CellsY; ++cy) {
            uint8_t* row = &m_Work[static_cast<size_t>(cy) * m_CellsX];
            if (cy >= ph) {
                std::fill(row, row + m_CellsX, uint8_t{1});
                continue;
            }
            // Rows start at a multiple of wordsPerRow, with 32 cells to a word: cell 37 is bit 5
            // of the row's second word.
            const uint32_t* w = words + static_cast<size_t>(cy) * wordsPerRow;
            for (uint32_t cx = 0; cx < m_CellsX; ++cx)
                row[cx] = cx >= pw ? 1 : static_cast<uint8_t>((w[cx >> 5] >> (cx & 31)) & 1u);
        }
    } else {
        std::fill(m_Work.begin(), m_Work.end(), uint8_t{1});
    }
    SizeTo(grids.width, grids.height);
    m_Fills.clear();
    // Takes up index 0, so the first kept fill gets 1 and 0 can mean "no area" in m_Slots.
    m_Fills.push_back(TFill{});
    // Water must go first: where sea and land fills share a shore slot, the earlier one owns it.
    FillPass(grids, true);
    FillPass(grids, false);
    m_Work.clear();
    m_Work.shrink_to_fit();
    // BuildLSAs indexes m_Fills with these values unchecked, so none may lie past its end.
    for (uint16_t& s : m_Slots)
        if (s >= m_Fills.size()) s = 0;
    BuildLSAs(grids, lsas);
    m_Built = true;
}

// The terrain only picks the pass a fill starts in. Cells reached by an earlier fill are marked in
// m_Work and skipped here. The index offered is the next free place in m_Fills; a dropped fill
// does not use it up, so the following fill gets the same one.
void CZRLSAMap::FillPass(const TZRAIMapGrids& grids, bool water) {
    for (uint32_t cy = 0; cy < m_CellsY; ++cy) {
        for (uint32_t cx = 0; cx < m_CellsX; ++cx) {
            const uint32_t cell = cy * m_CellsX + cx;
            if (m_Work[cell]) continue;
            const bool isWater = grids.IsWaterAt(int64_t{cx} * kCellSize + 32, int64_t{cy} * kCellSize + 32);
            if (isWater != water) continue;
            FloodFill(cell, static_cast<uint16_t>(m_Fills.size()));
        }
    }
}

namespace {
constexpr size_t kQueueDropAt = 1024;
}  // namespace

void CZRLSAMap::FloodFill(uint32_t startCell, uint16_t index) {
    const uint32_t number = ++m_FillNumber;
    TFill fill;
    fill.index = index;
    m_FillSlots.clear();
    m_Queue.clear();
    // Cells are marked when queued, not when taken, so a cell with several free neighbours enters
    // the queue once.
    m_Work[startCell] = 1;
    m_Queue.push_back(startCell);
    const uint32_t cellsPerSlot = kSlotSize / kCellSize;
    for (size_t head = 0; head < m_Queue.size();) {
        // The cells already taken are dropped now and then, so the queue holds about the fill's
        // front rather than the whole fill (a map's land is one fill of most of its cells).
        if (head >= kQueueDropAt && head * 2 >= m_Queue.size()) {
            // At least half the queue is dropped each time, so no more cells are moved than were
            // already taken and the total cost stays in proportion to the fill.
            m_Queue.erase(m_Queue.begin(), m_Queue.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        const uint32_t cell = m_Queue[head++];
        const uint32_t cx = cell % m_CellsX, cy = cell / m_CellsX;
        // A slot is 8 cells wide: cell (20, 9) lies in slot (2, 1).
        const uint32_t slot = (cy / cellsPerSlot) * m_SlotResX + cx / cellsPerSlot;
        if (m_Entered[slot] != number) {
            m_Entered[slot] = number;
            m_FillSlots.push_back(slot);
        } else {
            // A fully open slot has 64 cells and counts 63. Four such slots give 252 and fall
            // below kMinCells; five give 315 and stay.
            ++fill.cells;
        }
        // Cells are numbered row by row, so without the cx test the first cell of a row would
        // spill into the end of the row above.
        if (cx >= 1 && !m_Work[cell - 1]) {
            m_Work[cell - 1] = 1;
            m_Queue.push_back(cell - 1);
        }
        if (cy >= 1 && !m_Work[cell - m_CellsX]) {
            m_Work[cell - m_CellsX] = 1;
            m_Queue.push_back(cell - m_CellsX);
        }
        if (cx + 1 < m_CellsX && !m_Work[cell + 1]) {
            m_Work[cell + 1] = 1;
            m_Queue.push_back(cell + 1);
        }
        if (cy + 1 < m_CellsY && !m_Work[cell + m_CellsX]) {
            m_Work[cell + m_CellsX] = 1;
            m_Queue.push_back(cell + m_CellsX);
        }
    }
    // The fill takes the slots it entered that no earlier fill owns. A slot it owns stays owned
    // even when the fill is dropped: it then belongs to no area.
    m_OwnedNow.clear();
    for (uint32_t slot : m_FillSlots)
        if (!m_Owned[slot]) {
            m_Owned[slot] = 1;
            m_Slots[slot] = index;
            m_OwnedNow.push_back(slot);
        }
    fill.slots = static_cast<uint32_t>(m_OwnedNow.size());
    if (fill.cells < kMinCells) {
        // Only the index is taken back. m_Owned stays set, which keeps later fills out of these
        // slots.
        for (uint32_t slot : m_OwnedNow) m_Slots[slot] = 0;
        return;
    }
    m_Fills.push_back(fill);
}

void CZRLSAMap::BuildLSAs(const TZRAIMapGrids& grids, std::vector<TZRLSA>* lsas) {
    const size_t n = m_Fills.size();
    lsas->assign(n, TZRLSA{});
    // The slot counts are taken afresh from the final slot map, together with the water count they
    // are compared with.
    for (TFill& f : m_Fills) f.slots = f.waterSlots = 0;
    for (uint32_t sy = 0; sy < m_SlotResY; ++sy)
        for (uint32_t sx = 0; sx < m_SlotResX; ++sx) {
            const uint16_t i = m_Slots[sy * m_SlotResX + sx];
            if (!i) continue;
            ++m_Fills[i].slots;
            if (grids.IsWaterAt(int64_t{sx} * kSlotSize + 64, int64_t{sy} * kSlotSize + 64)) ++m_Fills[i].waterSlots;
        }
    for (size_t i = 1; i < n; ++i) {
        TZRLSA& l = (*lsas)[i];
        // With 4 slots, 2 of water are not more than 2, so land; with 5 slots, 3 are more than 2,
        // so water. A kept fill that owns no slot compares 0 with 0 and is land.
        l.type = m_Fills[i].waterSlots > m_Fills[i].slots / 2 ? TZRLSA::kWater : TZRLSA::kLand;
        l.coverage = m_Fills[i].cells;
    }
    // Neighbours: land touches only sea, sea only land.
    std::vector<uint8_t> paired(n * n, 0);
    static const int kNeighbours[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    const int32_t rx = m_SlotResX, ry = m_SlotResY;
    for (int32_t sy = 0; sy < ry; ++sy)
        for (int32_t sx = 0; sx < rx; ++sx) {
            const uint16_t d = m_Slots[static_cast<size_t>(sy) * rx + sx];
            if (!d) continue;
            for (const auto& o : kNeighbours) {
                const int32_t x = sx + o[0], y = sy + o[1];
                if (x < 0 || y < 0 || x >= rx || y >= ry) continue;
                const uint16_t f = m_Slots[static_cast<size_t>(y) * rx + x];
                // Touching at a corner is enough. The pair table is set both ways, so a long shore
                // gives one entry in each area's list.
                if (!f || f == d || (*lsas)[f].type == (*lsas)[d].type || paired[size_t{d} * n + f]) continue;
                paired[size_t{d} * n + f] = paired[size_t{f} * n + d] = 1;
            }
        }
    // Reading the table in index order is what makes adj ascending and free of duplicates.
    for (size_t i = 1; i < n; ++i)
        for (size_t j = 1; j < n; ++j)
            if (paired[i * n + j]) (*lsas)[i].adj.push_back(static_cast<uint16_t>(j));
    // Hop distances, shortest chains through every area in turn.
    for (size_t i = 1; i < n; ++i) {
        std::vector<uint16_t>& d = (*lsas)[i].dists;
        d.assign(n, kUnreachable);
        for (uint16_t a : (*lsas)[i].adj) d[a] = 1;
        d[i] = 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const std::vector<uint16_t>& dk = (*lsas)[k].dists;
        for (size_t i = 1; i < n; ++i) {
            std::vector<uint16_t>& di = (*lsas)[i].dists;
            const uint32_t ik = di[k];
            if (ik == kUnreachable) continue;  // ik + anything > 0xFFFF >= di[j]
            for (size_t j = 1; j < n; ++j) {
                // Summed in 32 bits: 1 + 0xFFFF gives 0x10000 and loses, where 16 bits would wrap
                // to 0 and look like the shortest way. Two islands on one sea get 1 + 1 = 2.
                const uint32_t sum = ik + uint32_t{dk[j]};
                if (sum <= di[j]) di[j] = static_cast<uint16_t>(sum);
            }
        }
    }
}
