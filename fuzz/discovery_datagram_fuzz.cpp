// Datagrams at the lobby's discovery port: what a host's session shell reads (queries, pings) and
// what a searching locator reads (answers). The input is a series of records:
//   byte 0: bit 0: the datagram goes to the locator instead of the host; bit 1: the locator
//           starts a new search first; bit 2: a second passes (the answer budget renews)
//   bytes 1-2: the datagram's length (little-endian, modulo 400)
//   then the datagram's bytes.
// The host answers only full-size queries, with full-size answers, at most four per second; every
// game the locator lists has an ended name and sane limits, one entry per session value.
#include "engine/core/le.h"
#include "engine/core/log.h"
#include "net/game_shell.h"
#include "net/mem_gate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CMemLocator : public CNGameLocator {
public:
    CMemLocator(TMemGateArena* arena, const netsession::TOptions& options)
        : CNGameLocator(nullptr, nullptr, options), m_Arena(arena) {
        Init();
    }
    CNetGate* NewGate(uint8_t kind) override {
        CMemGate* g = m_Arena->Make(kind, 0x0A000002, 0x0A000001);
        if (kind == NETGATE_DATAGRAM && !search) search = g;
        return g;
    }
    CNetAddr* NewAddress() override { return new CTCPAddr(); }
    CMemGate* search = nullptr;

private:
    TMemGateArena* m_Arena;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    TMemGateArena arena;
    {
        uint32_t now = 1000;
        netsession::TOptions options;
        options.clock = [&now] { return now; };
        std::memset(options.dataDigest, 0x5A, sizeof options.dataDigest);
        CMemGate* hostDatagram = arena.Make(NETGATE_DATAGRAM, 0x0A000001, 0x0A000009);
        CMemGate* listener = arena.Make(NETGATE_STREAM, 0x0A000001, 0);
        uint8_t desc[240] = {};
        CNGameShell host(nullptr, 5, "host game", "A", hostDatagram, listener, 24, 240, desc, 8, nullptr, options);
        CMemLocator locator(&arena, options);
        locator.Search("10.0.0.1", 0);

        uint32_t answersThisSecond = 0;
        size_t pos = 0;
        while (data && pos + 3 <= size) {
            const uint8_t control = data[pos];
            uint32_t length = (data[pos + 1] | data[pos + 2] << 8) % 400;
            pos += 3;
            if (length > size - pos) length = static_cast<uint32_t>(size - pos);
            std::vector<uint8_t> bytes(data + pos, data + pos + length);
            pos += length;
            if (control & 0x04) {
                now += 1000;
                answersThisSecond = 0;
            }
            if (control & 0x01) {
                if (control & 0x02) {
                    locator.StopSearch();
                    locator.Search(nullptr, 0);
                }
                locator.search->inbox.push_back(bytes);
                locator.search->Readable();
                if (locator.FoundCount() > CNGameLocator::kMaxFoundGames) std::abort();
                for (uint16_t i = 0; i < locator.FoundCount(); ++i) {
                    const netsession::TRecord& r = locator.Found(i).record;
                    if (strnlen(r.name, sizeof r.name) >= sizeof r.name) std::abort();
                    if (r.maxPlayers < 1 || r.maxPlayers > 16 || r.numPlayers > r.maxPlayers) std::abort();
                    for (uint16_t j = 0; j < i; ++j)
                        if (locator.Found(j).record.value == r.value) std::abort();
                }
            } else {
                const size_t before = hostDatagram->sentBytes.size();
                const uint32_t sendsBefore = hostDatagram->sends;
                hostDatagram->inbox.push_back(bytes);
                hostDatagram->Readable();
                const size_t out = hostDatagram->sentBytes.size() - before;
                const uint32_t sends = hostDatagram->sends - sendsBefore;
                if (sends > 1) std::abort();
                if (sends == 1) {
                    // An answer is never larger than what asked for it.
                    if (out > length) std::abort();
                    if (out == netsession::kDatagramSize && ++answersThisSecond > options.answersPerSecond)
                        std::abort();
                }
            }
        }
    }
    return 0;
}
