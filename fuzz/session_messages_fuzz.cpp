// Stream messages of the lobby session as guests send them to a host, and as a host sends them to
// a guest. The host (10.0.0.1, eight slots, 24 bytes of lobby data) takes up to four connections;
// one guest shell (slot 1) listens to its host. The input is a series of records:
//   byte 0: bits 0-1 the connection (guests 10.0.0.2 to 10.0.0.5); bit 2: the bytes go to the
//           guest shell instead; bit 3: a join without password goes first; bit 4: the finished
//           sends are reported after; bit 5: then the other side hangs up; bit 6: the host starts
//   bytes 1-2: the length of the bytes (little-endian, modulo 2048)
//   then the bytes, handed over as stream data.
// After each record the shells' slots must be consistent and every name must end inside its field.
#include "engine/core/log.h"
#include "net/game_shell.h"
#include "net/mem_gate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void CheckShell(const CNGameShell& s) {
    const netsession::TRecord& r = s.Record();
    if (strnlen(r.name, sizeof r.name) >= sizeof r.name) std::abort();
    if (r.maxPlayers != 8 || r.numPlayers > r.maxPlayers || r.playerDataSize != 24) std::abort();
    uint16_t joined = 0;
    for (int32_t i = 0; i < r.maxPlayers; ++i) {
        if (strnlen(s.Player(i)->name, netsession::kNameSize) >= netsession::kNameSize) std::abort();
        if (s.IsJoined(i) && !s.IsPresent(i)) std::abort();
        joined += s.IsJoined(i) ? 1 : 0;
    }
    if (s.IsHost() && r.numPlayers != joined) std::abort();
    if (!s.IsPresent(s.OwnSlot())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    TMemGateArena arena;
    {
        netsession::TOptions options;
        options.clock = [] { return 1000u; };
        CMemGate* hostDatagram = arena.Make(NETGATE_DATAGRAM, 0x0A000001, 0);
        CMemGate* listener = arena.Make(NETGATE_STREAM, 0x0A000001, 0);
        uint8_t desc[240] = {};
        CNGameShell host(nullptr, 5, "host game", "A", hostDatagram, listener, 24, 240, desc, 8, nullptr, options);

        netsession::TRecord record = host.Record();
        CMemGate* guestDatagram = arena.Make(NETGATE_DATAGRAM, 0x0A000002, 0);
        CMemGate* guestLink = arena.Make(NETGATE_STREAM, 0x0A000002, 0x0A000001);
        CTCPAddr hostAddr(0x0A000001, 40444);
        CNGameShell guest(nullptr, guestDatagram, guestLink, hostAddr, 1, record, options);

        CMemGate* links[4] = {};
        size_t pos = 0;
        while (data && pos + 3 <= size) {
            const uint8_t control = data[pos];
            uint32_t length = (data[pos + 1] | data[pos + 2] << 8) % 2048;
            pos += 3;
            if (length > size - pos) length = static_cast<uint32_t>(size - pos);
            const uint8_t* bytes = data + pos;
            pos += length;

            CMemGate* target = guestLink;
            if (!(control & 0x04)) {
                const int c = control & 3;
                if (!links[c] || links[c]->closed) {
                    links[c] = listener->Incoming(0x0A000002 + c);
                    TNetEvent ev;
                    ev.source = listener;
                    ev.code = NETEV_ACCEPT;
                    host.OnNetEvent(&ev);
                }
                target = links[c];
            }
            if (control & 0x08) {
                static const uint8_t join[9] = {9, 0, 0, 0, 0xFF, 0xFF, 1, 0, 0};
                target->Feed(join, sizeof join);
            }
            target->Feed(bytes, length);
            if (control & 0x10) target->Flush();
            if (control & 0x20) target->HangUp();
            if (control & 0x40) host.StartGame();
            CheckShell(host);
            CheckShell(guest);
        }
    }
    return 0;
}
