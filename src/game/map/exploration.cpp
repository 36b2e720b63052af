#include "game/map/exploration.h"

#include "object/persist_stream.h"
#include "object/thread_manager.h"

namespace {
TExplorationHooks& Hooks() {
    static TExplorationHooks s_Hooks;
    return s_Hooks;
}

uint32_t RoundedSize(uint32_t dwsize) {
    const uint32_t g = ZRGridExplSlot::kWidthGranule;
    const uint64_t r = (static_cast<uint64_t>(dwsize) + g - 1) / g * g;
    return r > ZRGridBase::kMaxSide ? ZRGridBase::kMaxSide : static_cast<uint32_t>(r);
}
}  // namespace

void SetExplorationHooks(const TExplorationHooks& hooks) { Hooks() = hooks; }

bool IsExplored(TPoint p, int32_t player) {
    if (player > 7) return true;
    return Hooks().isExplored ? Hooks().isExplored(p, player) : true;
}

void MarkCircle(int32_t x, int32_t y, int32_t radius, uint32_t playerMask) {
    if (Hooks().markCircle) Hooks().markCircle(x, y, radius + 48, playerMask);
}

CZRExploration::CZRExploration() = default;

CZRExploration::CZRExploration(uint32_t dwsize)
    : CZRThreadable(GetGameScheduler(0), false, false), m_DwSize(dwsize), m_Slots(RoundedSize(dwsize), 0) {
    AllocThreadSlots();
}

CZRExploration::~CZRExploration() = default;

bool CZRExploration::InGrid(TPoint p) const {
    return m_Slots.HasCells() && p.x >= 0 && p.y >= 0 && static_cast<uint32_t>(p.x) < m_Slots.GetWidth() &&
           static_cast<uint32_t>(p.y) < m_Slots.GetHeight();
}

uint32_t CZRExploration::GetState(TPoint p, int32_t player) const {
    if (player < 0 || player >= kPlayers || !InGrid(p)) return 0;
    return (m_Slots.Get(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)) >> (2 * player)) & 3u;
}

void CZRExploration::SetState(TPoint p, int32_t player, uint32_t state) {
    if (player < 0 || player >= kPlayers || !InGrid(p)) return;
    const uint32_t x = static_cast<uint32_t>(p.x), y = static_cast<uint32_t>(p.y);
    const uint32_t v = m_Slots.Get(x, y) & ~(3u << (2 * player));
    m_Slots.Set(x, y, v | ((state & 3u) << (2 * player)));
}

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

bool CZRExploration::IsExplored(TPoint p, int32_t player) const {
    if (player > 7) return true;
    switch (GetState(p, player)) {
    case 0: return false;
    case 3: return true;
    default: break;
    }
    const uint32_t sx = static_cast<uint32_t>(p.x) / kSlotSize * kSlotSize, sy = static_cast<uint32_t>(p.y) / kSlotSize * kSlotSize;
    auto it = m_Fine[player].find(Key{static_cast<int16_t>(sx), static_cast<int16_t>(sy)});
    if (it == m_Fine[player].end() || !it->second->HasCells()) return false;
    return it->second->Get(static_cast<uint32_t>(p.x) - sx, static_cast<uint32_t>(p.y) - sy) != 0;
}

void CZRExploration::ExploreAll() {
    if (m_Slots.HasCells())
        for (uint32_t y = 0; y < m_Slots.GetHeight(); y += kSlotSize)
            for (uint32_t x = 0; x < m_Slots.GetWidth(); x += kSlotSize) m_Slots.Set(x, y, 0xFFFF);
    for (auto& m : m_Fine) m.clear();
}

void CZRExploration::Persist(CZRPersistStream& stream) {
    CZRPersistSection section(stream, "Exploration");
    CZRThreadable::Persist(stream);
    int32_t dwsize = static_cast<int32_t>(m_DwSize);
    stream.PersistInt(dwsize, "dwsize");
    if (stream.IsLoading && static_cast<uint32_t>(dwsize) != m_DwSize) throw CZRPersistException(ERR_INVALIDFORMAT);
    stream.PersistEmbedded(m_Slots, "slotgrid");
    if (stream.IsLoading) {
        if (m_Slots.GetWidth() != RoundedSize(m_DwSize) || m_Slots.GetHeight() != m_Slots.GetWidth())
            throw CZRPersistException(ERR_INVALIDFORMAT);
        for (auto& m : m_Fine) m.clear();
    }
    for (uint32_t x = 0; x < m_Slots.GetWidth(); x += kSlotSize)
        for (uint32_t y = 0; y < m_Slots.GetHeight(); y += kSlotSize)
            for (int32_t p = 0; p < kPlayers; ++p) {
                if (GetState(TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)}, p) != 2) continue;
                ZRGridExplFine* fine = FineGrid(p, x, y, true);
                stream.PersistEmbedded(*fine, "explslot");
                if (stream.IsLoading && (fine->GetWidth() != kSlotSize || fine->GetHeight() != kSlotSize))
                    throw CZRPersistException(ERR_INVALIDFORMAT);
            }
}
