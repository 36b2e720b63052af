// global_ai_persist.cpp -- the saved form of the map analysis (see global_ai.h).
//
// A load reads into a fresh object, checks it against the map and only then replaces this one,
// so a refused load leaves the running game's analysis as it was.
#include "ai/global_ai.h"

#include "ai/ai_types.h"
#include "engine/core/errors.h"
#include "object/persist_stream.h"

#include <algorithm>

namespace {

// Moves the map analysis to and from a stream. The record helpers serve both directions, while
// Persist has a save branch and a load branch that must name the same fields in the same order. On
// a load, counts are checked before memory is sized by them, and references between the lists are
// checked once all of them are in. SetMapCheck and SetSquadListsSaved must be called before a
// load, which compares against the first and reads as far as the second says. Each refusal made
// here ends in this one throw, so code after it can rely on the check.
[[noreturn]] void Invalid() { throw CZRPersistException(ERR_INVALIDFORMAT); }

// A count read from the stream: refused when the bytes left cannot hold `minBytes` for each.
void CheckCount(CZRPersistStream& s, uint64_t count, uint64_t minBytes, uint64_t limit) {
    // The limit comes first, which also keeps the product below within 64 bits. For example, 10
    // MAIKAs at 6 bytes each need 60 bytes, so with 50 left the count is refused. Without a port
    // only the limit applies.
    if (count > limit) Invalid();
    if (CZRPersistPort* port = s.GetPort(); port && count * minBytes > port->Remaining()) Invalid();
}

// On a load the array is sized from the count just read. On a save it already has its size and the
// count goes unused.
void PersistIndexArray(CZRPersistStream& s, std::vector<uint16_t>& a, uint32_t count, const char* tag) {
    if (s.IsLoading) {
        CheckCount(s, count, 2, 0xFFFF);
        a.assign(count, 0);
    }
    for (uint16_t& v : a) s.PersistWord(v, tag);
}

// A count (16 or 32 bits wide) and that many 16-bit values.
template <class Count>
void PersistCounted(CZRPersistStream& s, std::vector<uint16_t>& a, const char* countTag, const char* tag) {
    // On a save this is the size to write; on a load the call below overwrites it with the stored
    // count.
    Count count = static_cast<Count>(a.size());
    // The width is part of the saved form: neighbour counts take 16 bits, squad and distance
    // counts 32. Changing the template argument at a call would shift all that follows.
    if constexpr (sizeof(Count) == 2) s.PersistWord(count, countTag);
    else s.PersistDword(count, countTag);
    PersistIndexArray(s, a, count, tag);
}

void PersistGAIKA(CZRPersistStream& s, TZRGAIKA& g) {
    // The signed box passes through unsigned words: an empty box's right edge of -1 is written as
    // 0xFFFF and turns back into -1 below. On a save the copy back changes nothing.
    uint16_t box[4] = {static_cast<uint16_t>(g.left), static_cast<uint16_t>(g.top), static_cast<uint16_t>(g.right),
                       static_cast<uint16_t>(g.bottom)};
    s.PersistWord(box[0], "left");
    s.PersistWord(box[1], "top");
    s.PersistWord(box[2], "right");
    s.PersistWord(box[3], "bottom");
    g.left = static_cast<int16_t>(box[0]);
    g.top = static_cast<int16_t>(box[1]);
    g.right = static_cast<int16_t>(box[2]);
    g.bottom = static_cast<int16_t>(box[3]);
    s.PersistPoint(g.centre, "ptm");
    s.PersistWord(g.lsa, "LSA");
    s.PersistInt(g.settlement, "settlement");
    s.PersistWord(g.coverage, "coverage");
    PersistCounted<uint16_t>(s, g.adj, "adjcount", "adj");
    PersistCounted<uint32_t>(s, g.squads, "squads", "squad");
}

void PersistLSA(CZRPersistStream& s, TZRLSA& l) {
    s.PersistInt(l.type, "type");
    s.PersistDword(l.coverage, "coverage");
    PersistCounted<uint16_t>(s, l.adj, "adjcount", "adj");
    PersistCounted<uint32_t>(s, l.dists, "dists", "adj");
    // These two arrays have a fixed size, so no count is stored; changing their length changes the
    // saved form.
    for (int32_t& v : l.shipneed) s.PersistInt(v, "shipneed");
    for (int32_t& v : l.shipcount) s.PersistInt(v, "shipcount");
    // The section stays open until the function returns, so the handle list lies inside it.
    CZRPersistSection ships(s, "ships");
    PersistHandleList(s, l.ships, "ship");
}

}  // namespace

void CZRGlobalAI::Persist(CZRPersistStream& s) {
    if (!s.IsLoading) {
        CZRGlobalAI& a = *this;
        {
            CZRPersistSection sec(s, "GAIKAs");
            uint32_t count = static_cast<uint32_t>(a.m_GAIKAs.size());
            s.PersistDword(count, "count");
            for (TZRGAIKA& g : a.m_GAIKAs) PersistGAIKA(s, g);
        }
        {
            CZRPersistSection sec(s, "LSAs");
            uint32_t count = static_cast<uint32_t>(a.m_LSAs.size());
            s.PersistDword(count, "count");
            for (TZRLSA& l : a.m_LSAs) PersistLSA(s, l);
        }
        s.PersistWord(a.m_SlotResX, "slotresx");
        s.PersistWord(a.m_SlotResY, "slotresy");
        // Little-endian, value by value.
        std::string bytes(a.m_Slots.size() * 2, '\0');
        for (size_t i = 0; i < a.m_Slots.size(); ++i) {
            // Low byte first, whatever the machine's own order: 0x1234 becomes 0x34, 0x12.
            bytes[2 * i] = static_cast<char>(a.m_Slots[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(a.m_Slots[i] >> 8);
        }
        s.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "GAIKASlots");
        {
            CZRPersistSection sec(s, "MAIKAs");
            uint32_t count = static_cast<uint32_t>(a.m_MAIKAs.size());
            s.PersistDword(count, "count");
            for (TZRMAIKA& m : a.m_MAIKAs) {
                s.PersistWord(m.src, "src");
                s.PersistWord(m.dst, "dst");
                s.PersistWord(m.maika, "maika");
            }
        }
        {
            CZRPersistSection sec(s, "setgaika");
            uint32_t count = static_cast<uint32_t>(a.m_SetGAIKA.size());
            {
                CZRPersistXMLSection props(s, "properties");
                s.PersistDword(count, "count");
            }
            for (uint32_t& v : a.m_SetGAIKA) {
                CZRPersistXMLSection obj(s, "object");
                s.PersistDword(v, "gaikaset");
            }
        }
        // The flag is not itself written to the stream, so whoever loads must already know whether
        // the lists follow.
        if (m_SquadListsSaved) PersistSquadLists(s, nullptr);
        return;
    }

    CZRGlobalAI a;
    a.SetMapCheck(m_MapWidth, m_MapHeight, m_SettlementCount);
    {
        CZRPersistSection sec(s, "GAIKAs");
        uint32_t count = 0;
        s.PersistDword(count, "count");
        // A record is at least 28 bytes.
        CheckCount(s, count, 28, 0xFFFF);
        a.m_GAIKAs.resize(count);
        for (TZRGAIKA& g : a.m_GAIKAs) PersistGAIKA(s, g);
    }
    {
        CZRPersistSection sec(s, "LSAs");
        uint32_t count = 0;
        s.PersistDword(count, "count");
        // A record is at least 146 bytes.
        CheckCount(s, count, 146, 0xFFFF);
        a.m_LSAs.resize(count);
        for (TZRLSA& l : a.m_LSAs) PersistLSA(s, l);
    }
    s.PersistWord(a.m_SlotResX, "slotresx");
    s.PersistWord(a.m_SlotResY, "slotresy");
    // Checked before the product is used, so the grid always has the map's own size. A map of 2048
    // x 1536 needs 32 x 24 slots, which is 768 values or 1536 bytes.
    if (a.m_SlotResX != CZRLSAMap::SlotRes(m_MapWidth) || a.m_SlotResY != CZRLSAMap::SlotRes(m_MapHeight)) Invalid();
    const size_t slots = static_cast<size_t>(a.m_SlotResX) * a.m_SlotResY;
    CheckCount(s, slots, 2, 0xFFFFFFFFu);
    std::string bytes(slots * 2, '\0');
    s.PersistMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "GAIKASlots");
    a.m_Slots.resize(slots);
    // Each byte is made unsigned before it is widened. Where char is signed, a low byte of 0xFF
    // would otherwise extend into the high byte and spoil the value.
    for (size_t i = 0; i < slots; ++i)
        a.m_Slots[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                             static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8);
    {
        CZRPersistSection sec(s, "MAIKAs");
        uint32_t count = 0;
        s.PersistDword(count, "count");
        // Three 16-bit values make 6 bytes, and the cap is the same 512 that AddMAIKA keeps to.
        CheckCount(s, count, 6, kMaxMAIKAs);
        a.m_MAIKAs.resize(count);
        for (TZRMAIKA& m : a.m_MAIKAs) {
            s.PersistWord(m.src, "src");
            s.PersistWord(m.dst, "dst");
            s.PersistWord(m.maika, "maika");
        }
    }
    {
        CZRPersistSection sec(s, "setgaika");
        uint32_t count = 0;
        {
            CZRPersistXMLSection props(s, "properties");
            s.PersistDword(count, "count");
        }
        // Settlements made after the analysis (a catapult's crew is one) come after those it saw
        // and have no GAIKA: the map may hold more than the list, never fewer.
        if (count > static_cast<uint32_t>(std::max(0, m_SettlementCount))) Invalid();
        CheckCount(s, count, 4, 0xFFFF);
        a.m_SetGAIKA.resize(count);
        for (uint32_t& v : a.m_SetGAIKA) {
            CZRPersistXMLSection obj(s, "object");
            s.PersistDword(v, "gaikaset");
        }
    }
    // The lists are held in this image until every check below has passed, because the pool lies
    // outside this object and must not change on a refused load.
    TZRSquadListPoolImage lists;
    if (m_SquadListsSaved) PersistSquadLists(s, &lists);

    // Every index must name a record of the lists just read.
    const size_t ng = a.m_GAIKAs.size(), nl = a.m_LSAs.size();
    // Record 0 must exist in both lists, since lookups answer 0 for "none" and callers then read
    // that record.
    if (ng == 0 || nl == 0) Invalid();
    for (const TZRGAIKA& g : a.m_GAIKAs) {
        // An LSA of 0 and a settlement of -1 are valid and mean none. The settlement is held
        // against the map's count, not against the length of setgaika.
        if (g.lsa >= nl || g.settlement < -1 || g.settlement >= m_SettlementCount) Invalid();
        // Index 0 names no area, so it cannot be a neighbour, although slots and the other
        // references may hold it.
        for (uint16_t h : g.adj)
            if (h == 0 || h >= ng) Invalid();
    }
    for (const TZRLSA& l : a.m_LSAs) {
        if (l.type < TZRLSA::kNone || l.type > TZRLSA::kLand) Invalid();
        // Distances are either absent or one per LSA, entry 0 included.
        if (!l.dists.empty() && l.dists.size() != nl) Invalid();
        for (uint16_t h : l.adj)
            if (h == 0 || h >= nl) Invalid();
    }
    for (uint16_t v : a.m_Slots)
        if (v >= ng) Invalid();
    for (const TZRMAIKA& m : a.m_MAIKAs)
        if (m.src >= ng || m.dst >= ng || m.maika >= ng) Invalid();
    // The values are stored in 32 bits but GAIKA indexes have 16. The GAIKA count is at most
    // 0xFFFF, so a value that passes also fits in 16 bits.
    for (uint32_t v : a.m_SetGAIKA)
        if (v >= ng) Invalid();

    // The first change to this object. What follows only moves lists and copies numbers, and the
    // map check values stay as the caller set them.
    m_SetGAIKA = std::move(a.m_SetGAIKA);
    m_GAIKAs = std::move(a.m_GAIKAs);
    m_LSAs = std::move(a.m_LSAs);
    m_Slots = std::move(a.m_Slots);
    m_SlotResX = a.m_SlotResX;
    m_SlotResY = a.m_SlotResY;
    m_MAIKAs = std::move(a.m_MAIKAs);
    // Comes last, so the pool is replaced only together with an accepted analysis.
    if (m_SquadListsSaved) CommitSquadLists(lists);
}
