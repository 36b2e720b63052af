// global_ai.cpp -- building the GAIKAs (see global_ai.h).
//
// The steps: areas (lsa_map.h); seeds round every settlement's buildings (radius 10) and free
// seeds for the slots they do not reach (radius 15); each seed grows over its box and takes a slot
// when its priority there is at least the holder's (so the later seed wins a tie); the settlement
// GAIKAs are the slots their seeds hold connected to the central building's seed slot; the rest
// of every seed's slots form free GAIKAs; free GAIKAs whose box covers fewer than 15 slots merge
// into a neighbour of their LSA (the last GAIKA then takes the merged one's index); then links,
// coverage and centres.
#include "ai/global_ai.h"

#include <algorithm>
#include <cstdlib>

// Neighbour lists are compared element by element, so two equal areas match only if their adj
// lists are in the same order; LinkGAIKAs sorts them for that.
bool TZRGAIKA::operator==(const TZRGAIKA& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && centre.x == o.centre.x &&
           centre.y == o.centre.y && lsa == o.lsa && settlement == o.settlement && squads == o.squads &&
           coverage == o.coverage && adj == o.adj;
}

// The map size and settlement count, which BuildMap and SetMapCheck set, take no part in the
// comparison.
bool CZRGlobalAI::operator==(const CZRGlobalAI& o) const {
    return m_SetGAIKA == o.m_SetGAIKA && m_GAIKAs == o.m_GAIKAs && m_LSAs == o.m_LSAs && m_Slots == o.m_Slots &&
           m_SlotResX == o.m_SlotResX && m_SlotResY == o.m_SlotResY && m_MAIKAs == o.m_MAIKAs;
}

namespace {

// Marks a slot of m_Claim that belongs to an LSA but is held by no seed. Claim 0 means the slot
// has no LSA, and other values are indices into m_Seeds, so the number of seeds has to stay below
// this value.
constexpr uint16_t kUnclaimed = 0xFFFF;

// A starting slot with the box it may grow over. The box is inclusive and is filled in by AddSeed,
// so the default is an empty one. A settlement of -1 marks a free seed, and kind is the factor
// SeedPriority multiplies by: 3 for a central building or tower, 2 for another building, 1 for a
// free seed.
struct TSeed {
    int32_t sx = 0, sy = 0;
    int32_t radius = 0;
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    bool central = false;
    int32_t settlement = -1;
    int32_t kind = 0;
    uint16_t lsa = 0;
};

// The four neighbours of the breadth-first walks, in their order.
constexpr int kFour[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

}  // namespace

class CZRGAIKABuilder {
public:
    // The slot resolution is copied here, so BuildMap has to store it in the CZRGlobalAI before it
    // constructs the builder. The input and the LSA map are held by reference and must outlive
    // Run.
    CZRGAIKABuilder(CZRGlobalAI& ai, const TZRAIMapInput& input, const CZRLSAMap& lsaMap)
        : m_AI(ai), m_Input(input), m_LSAMap(lsaMap), m_RX(ai.m_SlotResX), m_RY(ai.m_SlotResY) {}

    void Run();

private:
    // Widens before multiplying, and checks no bounds: coordinates that may lie off the map need
    // Inside first.
    size_t At(int32_t x, int32_t y) const { return static_cast<size_t>(y) * m_RX + x; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_RX && y < m_RY; }
    uint16_t LSA(int32_t x, int32_t y) const { return m_LSAMap.GetSlots()[At(x, y)]; }

    // Queues the four neighbours of (x, y) that lie inside the box, in the walks' order.
    void PushNeighbours(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        for (const auto& o : kFour) {
            const int32_t nx = x + o[0], ny = y + o[1];
            // Slots are queued without a look at whether they were visited, so one slot can be
            // queued several times. Each walk drops the repeats when it takes them from the queue.
            // The box passed in must lie inside the map.
            if (nx >= left && nx <= right && ny >= top && ny <= bottom) m_Walk.push_back(static_cast<int32_t>(At(nx, ny)));
        }
    }
    bool FindSeedSlot(TPoint origin, int32_t* sx, int32_t* sy) const;
    void AddSeed(TSeed seed);
    void CoverSeedBox(const TSeed& seed, uint16_t value);
    void GrowSeed(uint16_t index);
    int64_t SeedPriority(const TSeed& seed, int32_t x, int32_t y) const;
    void BuildSettlementGAIKAs();
    void BuildFreeGAIKAs();
    void MergeSmallGAIKAs();
    void CollectGAIKANeighbours(uint16_t g, std::vector<uint16_t>* out) const;
    void LinkGAIKAs();
    bool IsSlotPassable(int32_t x, int32_t y) const;
    bool SlotOfPassable(uint16_t g, int32_t x, int32_t y) const;
    void PlaceGAIKACentre(uint16_t g);
    static void Grow(TZRGAIKA& g, int32_t x, int32_t y);

    CZRGlobalAI& m_AI;
    const TZRAIMapInput& m_Input;
    const CZRLSAMap& m_LSAMap;
    const int32_t m_RX, m_RY;
    std::vector<uint16_t> m_Claim;
    std::vector<TSeed> m_Seeds;
    // Seed indices start at 1, so 0 means not visited yet and the array needs no clearing between
    // seeds.
    std::vector<uint32_t> m_Visited;  // per slot: the seed that last visited it
    // Shared by the walks, so one walk must end before the next starts. They step through it by
    // index because PushNeighbours may reallocate it while they run.
    std::vector<int32_t> m_Walk;      // the queue of the walks, slots as y * m_RX + x
};

void CZRGlobalAI::BuildMap(const TZRAIMapInput& input) {
    // GAIKA 0 stands for none, so a settlement that gets no GAIKA keeps 0 here.
    m_SetGAIKA.assign(input.settlements.size(), 0);
    m_SettlementCount = static_cast<int32_t>(input.settlements.size());
    m_MapWidth = input.grids.width;
    m_MapHeight = input.grids.height;
    m_MAIKAs.clear();
    CZRLSAMap lsaMap;
    // Fills m_LSAs as well as the slot map; FindSeedSlot later reads land type and coverage from
    // it.
    lsaMap.Build(input.grids, &m_LSAs);
    m_SlotResX = lsaMap.GetSlotResX();
    m_SlotResY = lsaMap.GetSlotResY();
    CZRGAIKABuilder(*this, input, lsaMap).Run();
}

void CZRGAIKABuilder::Run() {
    const size_t slots = static_cast<size_t>(m_RX) * m_RY;
    m_Claim.assign(slots, kUnclaimed);
    m_AI.m_Slots.assign(slots, 0);
    m_Visited.assign(slots, 0);
    for (size_t i = 0; i < slots; ++i)
        if (!m_LSAMap.GetSlots()[i]) m_Claim[i] = 0;

    // Settlement seeds.
    m_AI.m_GAIKAs.assign(1, TZRGAIKA{});
    m_Seeds.assign(1, TSeed{});
    for (size_t n = 0; n < m_Input.settlements.size(); ++n) {
        const TZRAISettlementSeeds& s = m_Input.settlements[n];
        if (!s.seeded) continue;
        for (const TZRAIBuildingSeed& b : s.buildings) {
            TSeed seed;
            // A building with no land slot within reach of the offsets gets no seed at all.
            if (!FindSeedSlot(b.origin, &seed.sx, &seed.sy)) continue;
            seed.radius = 10;
            seed.central = b.central;
            seed.settlement = static_cast<int32_t>(n);
            seed.kind = b.central || b.tower ? 3 : 2;
            seed.lsa = LSA(seed.sx, seed.sy);
            AddSeed(seed);
        }
    }
    // Free seeds where no settlement seed reaches.
    for (int32_t y = 0; y < m_RY; ++y)
        for (int32_t x = 0; x < m_RX; ++x) {
            // AddSeed marks its slots at once, so the row-by-row scan puts the next free seed on
            // the first slot that no earlier seed has covered.
            if (m_Claim[At(x, y)] != kUnclaimed) continue;
            TSeed seed;
            seed.sx = x;
            seed.sy = y;
            seed.radius = 15;
            seed.kind = 1;
            seed.lsa = LSA(x, y);
            AddSeed(seed);
        }
    // The marks served only to place the seeds. Slots of an LSA become free again for GrowSeed,
    // while the zeros stay so that slots without an LSA remain out of play.
    for (uint16_t& c : m_Claim)
        if (c) c = kUnclaimed;
    for (size_t i = 1; i < m_Seeds.size(); ++i) GrowSeed(static_cast<uint16_t>(i));
    BuildSettlementGAIKAs();
    BuildFreeGAIKAs();
    MergeSmallGAIKAs();
    LinkGAIKAs();
    // Runs after the merging, which changes boxes and indices. Settlement GAIKAs keep the centre
    // taken from their central seed.
    for (size_t g = 1; g < m_AI.m_GAIKAs.size(); ++g)
        if (m_AI.m_GAIKAs[g].settlement < 0) PlaceGAIKACentre(static_cast<uint16_t>(g));
}

// Tries the 21 slots of a 5 by 5 square without its corners and picks the land slot whose LSA has
// the largest coverage, not the nearest one. If the building stands on an LSA of 40 slots and one
// of 900 lies two slots away, the seed goes to the larger. On failure sx and sy are left as they
// were.
bool CZRGAIKABuilder::FindSeedSlot(TPoint origin, int32_t* sx, int32_t* sy) const {
    static const int kOffsets[21][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},  {-1, 1},  {1, -1},
                                        {-1, -1}, {1, 1},  {-2, 0}, {2, 0},  {0, -2}, {0, 2},   {1, 2},
                                        {-1, 2},  {1, -2}, {-1, -2}, {2, 1}, {2, -1}, {-2, 1},  {-2, -1}};
    // Division towards zero, as the coordinates are divided.
    const int32_t ox = origin.x / CZRGlobalAI::kSlotSize, oy = origin.y / CZRGlobalAI::kSlotSize;
    bool found = false;
    uint32_t best = 0;
    for (const auto& o : kOffsets) {
        const int32_t x = ox + o[0], y = oy + o[1];
        if (!Inside(x, y)) continue;
        const uint16_t l = LSA(x, y);
        if (!l || m_AI.m_LSAs[l].type != TZRLSA::kLand) continue;
        // Being strict, the test leaves equal coverage to the earlier offset, so the building's
        // own slot wins over others of the same LSA.
        if (!found || m_AI.m_LSAs[l].coverage > best) {
            found = true;
            best = m_AI.m_LSAs[l].coverage;
            *sx = x;
            *sy = y;
        }
    }
    return found;
}

void CZRGAIKABuilder::AddSeed(TSeed seed) {
    // Clips the box to the map, since the walks use it as their only bound: a seed at sx 4 with
    // radius 10 gets left 0 and right 14.
    seed.left = std::max(0, seed.sx - seed.radius);
    seed.top = std::max(0, seed.sy - seed.radius);
    seed.right = std::min(m_RX - 1, seed.sx + seed.radius);
    seed.bottom = std::min(m_RY - 1, seed.sy + seed.radius);
    // The mark is the index the seed is about to receive, so it has to be taken before the
    // push_back.
    CoverSeedBox(seed, static_cast<uint16_t>(m_Seeds.size()));
    m_Seeds.push_back(seed);
}

// Floods from the seed through slots of its own LSA inside its box, overwriting marks of earlier
// seeds. A part of the LSA that is joined to the seed only by a way outside the box is not
// reached, and so can still get a free seed of its own.
void CZRGAIKABuilder::CoverSeedBox(const TSeed& seed, uint16_t value) {
    m_Walk.clear();
    m_Walk.push_back(static_cast<int32_t>(At(seed.sx, seed.sy)));
    for (size_t head = 0; head < m_Walk.size(); ++head) {
        const int32_t x = m_Walk[head] % m_RX, y = m_Walk[head] / m_RX;
        const size_t i = At(x, y);
        if (m_Claim[i] == value || LSA(x, y) != seed.lsa) continue;
        m_Claim[i] = value;
        PushNeighbours(x, y, seed.left, seed.top, seed.right, seed.bottom);
    }
}

// The value is highest on the seed's own slot and falls with distance along each axis. A free seed
// has (225 + 225) * 1 = 450 on its own slot, while a central building 10 slots away along one axis
// has (25 + 225) * 3 = 750 there and takes it. The squares fall with distance only up to 15, so a
// radius above 15 would make far slots gain priority again.
int64_t CZRGAIKABuilder::SeedPriority(const TSeed& seed, int32_t x, int32_t y) const {
    const int64_t dx = 15 - std::abs(seed.sx - x), dy = 15 - std::abs(seed.sy - y);
    return (dx * dx + dy * dy) * seed.kind;
}

// Seeds must grow in index order for the tie rule to hold. The walk goes on through slots that a
// stronger seed keeps, so the slots a seed ends up with need not be connected; BuildFreeGAIKAs
// splits such remains into separate GAIKAs.
void CZRGAIKABuilder::GrowSeed(uint16_t index) {
    const TSeed& seed = m_Seeds[index];
    m_Walk.clear();
    m_Walk.push_back(static_cast<int32_t>(At(seed.sx, seed.sy)));
    for (size_t head = 0; head < m_Walk.size(); ++head) {
        const int32_t x = m_Walk[head] % m_RX, y = m_Walk[head] / m_RX;
        const size_t i = At(x, y);
        if (m_Visited[i] == index || LSA(x, y) != seed.lsa) continue;
        m_Visited[i] = index;
        const uint16_t holder = m_Claim[i];
        if (holder == kUnclaimed || SeedPriority(seed, x, y) >= SeedPriority(m_Seeds[holder], x, y))
            m_Claim[i] = index;
        PushNeighbours(x, y, seed.left, seed.top, seed.right, seed.bottom);
    }
}

void CZRGAIKABuilder::Grow(TZRGAIKA& g, int32_t x, int32_t y) {
    // A box with right below left is empty and takes the first slot as its whole extent; otherwise
    // the minimum and maximum would mix in the empty box's bounds.
    if (g.right < g.left) {
        g.left = g.right = static_cast<int16_t>(x);
        g.top = g.bottom = static_cast<int16_t>(y);
        return;
    }
    g.left = static_cast<int16_t>(std::min<int32_t>(g.left, x));
    g.right = static_cast<int16_t>(std::max<int32_t>(g.right, x));
    g.top = static_cast<int16_t>(std::min<int32_t>(g.top, y));
    g.bottom = static_cast<int16_t>(std::max<int32_t>(g.bottom, y));
}

void CZRGAIKABuilder::BuildSettlementGAIKAs() {
    for (const TSeed& seed : m_Seeds) {
        if (!seed.central) continue;
        const uint16_t index = static_cast<uint16_t>(m_AI.m_GAIKAs.size());
        TZRGAIKA g;
        // The box starts on the seed slot, so it is valid even if the walk takes no slot.
        g.left = g.right = static_cast<int16_t>(seed.sx);
        g.top = g.bottom = static_cast<int16_t>(seed.sy);
        uint32_t count = 0;
        m_Walk.clear();
        m_Walk.push_back(static_cast<int32_t>(At(seed.sx, seed.sy)));
        for (size_t head = 0; head < m_Walk.size(); ++head) {
            const int32_t x = m_Walk[head] % m_RX, y = m_Walk[head] / m_RX;
            const size_t i = At(x, y);
            const uint16_t c = m_Claim[i];
            // Slots of any seed of the same settlement count, not just those of the central one.
            // The tests for 0 and kUnclaimed come first because kUnclaimed is no valid index into
            // m_Seeds.
            if (c == 0 || c == kUnclaimed || m_Seeds[c].settlement != seed.settlement || LSA(x, y) != seed.lsa)
                continue;
            m_AI.m_Slots[i] = index;
            // Releasing the claim marks the slot as visited for this walk and also keeps
            // BuildFreeGAIKAs from taking it.
            m_Claim[i] = kUnclaimed;
            Grow(g, x, y);
            ++count;
            PushNeighbours(x, y, 0, 0, m_RX - 1, m_RY - 1);
        }
        g.centre = TPoint{seed.sx * CZRGlobalAI::kSlotSize + 64, seed.sy * CZRGlobalAI::kSlotSize + 64};
        g.lsa = seed.lsa;
        g.settlement = seed.settlement;
        g.coverage = static_cast<uint16_t>(count);
        // The central building's own slot is the settlement's, even off the LSA (a shipyard); it
        // leaves its seed's claim too, so that no free GAIKA takes it back.
        const TPoint c = m_Input.settlements[static_cast<size_t>(seed.settlement)].centre;
        // The sign is tested before the division, which rounds towards zero and would turn a
        // slightly negative coordinate into slot 0. A claim of 0 is left as it is below.
        if (c.x >= 0 && c.y >= 0 && Inside(c.x / CZRGlobalAI::kSlotSize, c.y / CZRGlobalAI::kSlotSize)) {
            const size_t i = At(c.x / CZRGlobalAI::kSlotSize, c.y / CZRGlobalAI::kSlotSize);
            m_AI.m_Slots[i] = index;
            if (m_Claim[i]) m_Claim[i] = kUnclaimed;
        }
        m_AI.m_SetGAIKA[static_cast<size_t>(seed.settlement)] = index;
        m_AI.m_GAIKAs.push_back(std::move(g));
    }
}

// Goes through settlement seeds too: slots they won that are not connected to the central seed
// become free GAIKAs here. Scanning the seed's own box is enough, as GrowSeed claims nothing
// outside it.
void CZRGAIKABuilder::BuildFreeGAIKAs() {
    for (size_t j = 1; j < m_Seeds.size(); ++j) {
        const TSeed& seed = m_Seeds[j];
        for (int32_t y = seed.top; y <= seed.bottom; ++y)
            for (int32_t x = seed.left; x <= seed.right; ++x) {
                if (m_Claim[At(x, y)] != j) continue;
                const uint16_t index = static_cast<uint16_t>(m_AI.m_GAIKAs.size());
                TZRGAIKA g;
                // A provisional centre on the first slot found. It remains if PlaceGAIKACentre
                // finds no suitable slot.
                g.centre = TPoint{x * CZRGlobalAI::kSlotSize + 64, y * CZRGlobalAI::kSlotSize + 64};
                g.lsa = seed.lsa;
                m_Walk.clear();
                m_Walk.push_back(static_cast<int32_t>(At(x, y)));
                for (size_t head = 0; head < m_Walk.size(); ++head) {
                    const int32_t wx = m_Walk[head] % m_RX, wy = m_Walk[head] / m_RX;
                    const size_t i = At(wx, wy);
                    if (m_Claim[i] != j) continue;
                    m_AI.m_Slots[i] = index;
                    // Once released, these slots no longer match j, so the box scan goes on to the
                    // next separate piece and gives it a new index.
                    m_Claim[i] = kUnclaimed;
                    Grow(g, wx, wy);
                    PushNeighbours(wx, wy, 0, 0, m_RX - 1, m_RY - 1);
                }
                m_AI.m_GAIKAs.push_back(std::move(g));
            }
    }
}

// Lists the GAIKAs of the same LSA that touch g, diagonals included, in the order they are met.
// That order matters, because MergeSmallGAIKAs takes the first entry; changing the scan or the
// offsets changes the resulting map.
void CZRGAIKABuilder::CollectGAIKANeighbours(uint16_t g, std::vector<uint16_t>* out) const {
    static const int kEight[8][2] = {{-1, -1}, {1, 1}, {-1, 0}, {1, 0}, {-1, 1}, {1, -1}, {0, -1}, {0, 1}};
    out->clear();
    const TZRGAIKA& r = m_AI.m_GAIKAs[g];
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) {
            if (m_AI.m_Slots[At(x, y)] != g) continue;
            for (const auto& o : kEight) {
                const int32_t nx = x + o[0], ny = y + o[1];
                if (!Inside(nx, ny)) continue;
                const uint16_t h = m_AI.m_Slots[At(nx, ny)];
                if (!h || h == g || m_AI.m_GAIKAs[h].lsa != r.lsa) continue;
                if (std::find(out->begin(), out->end(), h) == out->end()) out->push_back(h);
            }
        }
}

void CZRGAIKABuilder::MergeSmallGAIKAs() {
    std::vector<uint16_t> neighbours;
    size_t g = 1;
    while (g < m_AI.m_GAIKAs.size()) {
        TZRGAIKA& r = m_AI.m_GAIKAs[g];
        // This is the area of the box, not the number of slots: a 3 by 4 box gives 12 and is
        // merged, while a thin diagonal strip with a 4 by 4 box gives 16 and stays. Settlement
        // GAIKAs are not merged away but may take in a small neighbour.
        const int64_t area = int64_t{r.right - r.left + 1} * (r.bottom - r.top + 1);
        if (r.settlement >= 0 || area >= 15) {
            ++g;
            continue;
        }
        CollectGAIKANeighbours(static_cast<uint16_t>(g), &neighbours);
        if (neighbours.empty()) {
            ++g;
            continue;
        }
        // The slots go to the first neighbour, whose box takes in the merged box.
        const uint16_t first = neighbours.front();
        for (int32_t y = r.top; y <= r.bottom; ++y)
            for (int32_t x = r.left; x <= r.right; ++x)
                if (m_AI.m_Slots[At(x, y)] == g) m_AI.m_Slots[At(x, y)] = first;
        TZRGAIKA& f = m_AI.m_GAIKAs[first];
        // The neighbour's box must grow before the renumbering below. The neighbour can itself be
        // the last GAIKA, and the box scan that moves its slots would otherwise miss the ones just
        // added.
        Grow(f, r.left, r.top);
        Grow(f, r.right, r.bottom);
        // The last GAIKA takes the merged one's index.
        const size_t last = m_AI.m_GAIKAs.size() - 1;
        if (g < last) {
            TZRGAIKA& l = m_AI.m_GAIKAs[last];
            const uint16_t from = static_cast<uint16_t>(last), to = static_cast<uint16_t>(g);
            // A settlement GAIKA may hold its central building's slot outside its box: all of
            // its slots move, so that no slot keeps the index that goes away.
            if (l.settlement >= 0) {
                for (uint16_t& s : m_AI.m_Slots)
                    if (s == from) s = to;
                // The settlement's look-up entry follows the move, or GetSettlementGAIKA would
                // return an index that is gone.
                m_AI.m_SetGAIKA[static_cast<size_t>(l.settlement)] = to;
            } else {
                for (int32_t y = l.top; y <= l.bottom; ++y)
                    for (int32_t x = l.left; x <= l.right; ++x)
                        if (m_AI.m_Slots[At(x, y)] == from) m_AI.m_Slots[At(x, y)] = to;
            }
            m_AI.m_GAIKAs[g] = std::move(l);
        }
        m_AI.m_GAIKAs.pop_back();
        // Starts again from the first GAIKA, as the merge has changed boxes, neighbours and the
        // GAIKA now at g. Every merge removes one entry, so the loop ends.
        g = 1;
    }
}

// Must follow the merging, which neither renumbers adj nor updates coverage. Both are rebuilt here
// from m_Slots, replacing the count that BuildSettlementGAIKAs stored. Unlike the neighbours for
// merging, links also join GAIKAs of different LSAs, such as a shore and its water.
void CZRGAIKABuilder::LinkGAIKAs() {
    static const int kEight[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    for (TZRGAIKA& g : m_AI.m_GAIKAs) {
        g.coverage = 0;
        g.adj.clear();
    }
    for (int32_t y = 0; y < m_RY; ++y)
        for (int32_t x = 0; x < m_RX; ++x) {
            const uint16_t g = m_AI.m_Slots[At(x, y)];
            if (!g) continue;
            ++m_AI.m_GAIKAs[g].coverage;
            for (const auto& o : kEight) {
                const int32_t nx = x + o[0], ny = y + o[1];
                if (!Inside(nx, ny)) continue;
                const uint16_t h = m_AI.m_Slots[At(nx, ny)];
                if (!h || h == g) continue;
                std::vector<uint16_t>& a = m_AI.m_GAIKAs[g].adj;
                // Both directions are entered together, so finding h in the list of g shows that
                // the reverse link exists too.
                if (std::find(a.begin(), a.end(), h) != a.end()) continue;
                a.push_back(h);
                m_AI.m_GAIKAs[h].adj.push_back(g);
            }
        }
    for (TZRGAIKA& g : m_AI.m_GAIKAs) std::sort(g.adj.begin(), g.adj.end());
}

// Samples 64 points, 16 units apart, over the slot's 128 by 128 units; a single blocked one rules
// the slot out. The casts need coordinates that are not negative, which SlotOfPassable ensures by
// testing Inside first.
bool CZRGAIKABuilder::IsSlotPassable(int32_t x, int32_t y) const {
    const TZRAIMapGrids& grids = m_Input.grids;
    for (uint32_t cy = 0; cy < 8; ++cy)
        for (uint32_t cx = 0; cx < 8; ++cx)
            if (grids.IsBlocked(static_cast<uint32_t>(x) * 128 + cx * 16, static_cast<uint32_t>(y) * 128 + cy * 16))
                return false;
    return true;
}

bool CZRGAIKABuilder::SlotOfPassable(uint16_t g, int32_t x, int32_t y) const {
    return Inside(x, y) && m_AI.m_Slots[At(x, y)] == g && IsSlotPassable(x, y);
}

// Tries the middle slot of the box, then its four side neighbours, then the first slot in row
// order whose surroundings are passable too. The middle of the box need not belong to the GAIKA,
// for example when its shape is bent, so each try also checks ownership. If all fail, the centre
// from BuildFreeGAIKAs stays.
void CZRGAIKABuilder::PlaceGAIKACentre(uint16_t g) {
    TZRGAIKA& r = m_AI.m_GAIKAs[g];
    const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (SlotOfPassable(g, cx, cy)) {
        r.centre = TPoint{cx * 128, cy * 128};
        return;
    }
    static const int kTry[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (const auto& o : kTry)
        if (SlotOfPassable(g, cx + o[0], cy + o[1])) {
            r.centre = TPoint{(cx + o[0]) * 128 + 64, (cy + o[1]) * 128 + 64};
            return;
        }
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) {
            if (!SlotOfPassable(g, x, y)) continue;
            bool inner = true;
            for (int32_t dy = -1; dy <= 1 && inner; ++dy)
                for (int32_t dx = -1; dx <= 1 && inner; ++dx)
                    if ((dx || dy) && Inside(x + dx, y + dy) && !SlotOfPassable(g, x + dx, y + dy)) inner = false;
            if (inner) {
                r.centre = TPoint{x * 128, y * 128};
                return;
            }
        }
}

// Look-ups.

uint16_t CZRGlobalAI::GetGAIKAAt(int32_t x, int32_t y) const {
    // Negative values are ruled out first, since the casts to unsigned would turn them into large
    // numbers.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= m_MapWidth || static_cast<uint32_t>(y) >= m_MapHeight) return 0;
    const int32_t sx = x / kSlotSize, sy = y / kSlotSize;
    if (sx >= m_SlotResX || sy >= m_SlotResY) return 0;
    return GetSlotGAIKA(sx, sy);
}

// Goes through the GAIKA, not the slot's own LSA. For a central building standing off the LSA, as
// with a shipyard, it therefore gives the LSA of the settlement's GAIKA.
uint16_t CZRGlobalAI::GetLSAAt(int32_t x, int32_t y) const {
    const uint16_t g = GetGAIKAAt(x, y);
    return g < m_GAIKAs.size() ? m_GAIKAs[g].lsa : 0;
}

// Returns 0 for a number out of range and also for a settlement that got no GAIKA.
uint16_t CZRGlobalAI::GetSettlementGAIKA(int32_t number) const {
    if (number < 0 || static_cast<size_t>(number) >= m_SetGAIKA.size()) return 0;
    return static_cast<uint16_t>(m_SetGAIKA[static_cast<size_t>(number)]);
}

// Returns the GAIKA at the point if its type and LSA suit, even a settlement's. Otherwise it looks
// at points up to three steps of 128 away and takes the free GAIKA with the largest coverage. With
// no match it falls back to the GAIKA at the point, which may be 0, of the other type or in the
// excluded LSA, so the caller has to check the result.
uint16_t CZRGlobalAI::FindGAIKANear(int32_t x, int32_t y, bool water, uint16_t excludedLSA) const {
    const int32_t wanted = water ? TZRLSA::kWater : TZRLSA::kLand;
    auto typeOf = [&](uint16_t g) { return m_LSAs[m_GAIKAs[g].lsa].type; };
    const uint16_t here = GetGAIKAAt(x, y);
    if (here && m_GAIKAs[here].lsa && typeOf(here) == wanted && m_GAIKAs[here].lsa != excludedLSA) return here;
    uint16_t best = 0;
    uint32_t bestCoverage = 0;
    auto offer = [&](int64_t px, int64_t py) {
        // The points are computed in 64 bits, so a coordinate near the 32-bit limit is dropped
        // here instead of wrapping round.
        if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return;
        const uint16_t g = GetGAIKAAt(static_cast<int32_t>(px), static_cast<int32_t>(py));
        if (!g || typeOf(g) != wanted || m_GAIKAs[g].lsa == excludedLSA || m_GAIKAs[g].settlement >= 0) return;
        // Coverage decides across all three rings, so a large GAIKA further out beats a small one
        // close by. Equal coverage keeps the one found first, which is on the nearer ring.
        if (!best || m_GAIKAs[g].coverage > bestCoverage) {
            best = g;
            bestCoverage = m_GAIKAs[g].coverage;
        }
    };
    // Each ring is the outline of a square: the left and right columns, then the top and bottom
    // rows. Its corners are offered twice, which changes nothing because the comparison is strict.
    for (int64_t r = 1; r <= 3; ++r) {
        for (int64_t k = -r; k <= r; ++k) {
            offer(x - 128 * r, y + 128 * k);
            offer(x + 128 * r, y + 128 * k);
        }
        for (int64_t k = -r; k <= r; ++k) {
            offer(x + 128 * k, y - 128 * r);
            offer(x + 128 * k, y + 128 * r);
        }
    }
    return best ? best : here;
}

// Sets the same three values as BuildMap without building anything. GetGAIKAAt uses the width and
// height as its bounds, so they have to fit the stored slots.
void CZRGlobalAI::SetMapCheck(uint32_t width, uint32_t height, int32_t settlementCount) {
    m_MapWidth = width;
    m_MapHeight = height;
    m_SettlementCount = settlementCount;
}
