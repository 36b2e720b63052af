// Datagrams of the lockstep transport as peers (or strangers) send them. One transport at
// 10.0.0.1 plays with peers 10.0.0.2 and 10.0.0.3; the input is a series of records:
//   byte 0: bits 0-1 the sender (0 and 1 the peers, 2 and 3 a stranger); bit 5: the bytes are
//           header and fragment, which the sender seals with the game's key and stamp (so the
//           transport reads them past the tag and game checks); bit 6: then 200 ms pass (NACK timers fire); bit 7:
//           then the tick's time is over
//   bytes 1-2: the datagram's length (little-endian, taken modulo 421)
//   then the datagram's bytes.
// Every datagram is decoded on its own too; an accepted one must hold exactly the fragment its
// header announces.
#include "engine/core/log.h"
#include "game/objects/cmd_registry.h"
#include "game/world/ports/commands.h"
#include "game/world/world.h"
#include "net/cmd_classes.h"
#include "net/lockstep.h"
#include "net/lockstep_test_util.h"
#include "session/basic_game.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lockstep_test;
    static bool quiet = (SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;
    GetWorld().Ports().commands.Install(&NetCmdClasses());
    GetWorld().ResetState();
    ResetBasicGame();
    CCmdRegistry reg;
    static const char kXml[] = "<commands><cmd name=\"a\"/><cmd name=\"b\"/></commands>";
    reg.RegisterCmdsFromBuffer(kXml, sizeof kXml - 1);
    GetWorld().SetCmdRegistry(&reg);
    {
        CFakeNet net;
        const uint32_t addresses[8] = {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3)};
        const uint32_t senders[4] = {addresses[1], addresses[2], Ip(10, 0, 0, 9), Ip(10, 0, 0, 1)};
        // Known game nonces, so that sealed datagrams carry this game's stamp and reach the reader.
        CZRNetTransport::TOptions options;
        options.nonce = 0x1111;
        TComputer me = MakeComputer(net, addresses, 0, options);
        size_t pos = 0;
        while (data && pos + 3 <= size) {
            const uint8_t control = data[pos];
            uint32_t length = (data[pos + 1] | data[pos + 2] << 8) % (lockstep::kDatagramSize + 1);
            pos += 3;
            if (length > size - pos) length = static_cast<uint32_t>(size - pos);
            const uint8_t* bytes = data + pos;
            pos += length;

            lockstep::THeader h;
            const uint8_t* fragment = nullptr;
            uint32_t fragLength = 0;
            if (!lockstep::DecodeDatagram(bytes, length, &h, &fragment, &fragLength)) {
                if (fragment + fragLength != bytes + length) std::abort();
                if (h.totalLength > lockstep::kMaxPayload || h.fragCount > lockstep::kMaxFragments) std::abort();
                if (h.totalLength && h.fragIndex * lockstep::kFragmentSize + fragLength > h.totalLength) std::abort();
            }

            uint8_t sealed[lockstep::kDatagramSize];
            if ((control & 0x20) && length <= lockstep::kHeaderSize + lockstep::kFragmentSize) {
                std::memcpy(sealed, bytes, length);
                const lockstep::TGameStamp stamp{0x2222u + (control & 3), options.nonce};
                const uint32_t full = lockstep::SealDatagram(sealed, length, nullptr, lockstep::TKey{},
                                                             senders[control & 3], 40446, stamp);
                net.Send(senders[control & 3], 40446, addresses[0], 40446, sealed, full);
            } else {
                net.Send(senders[control & 3], 40446, addresses[0], 40446, bytes, length);
            }
            me.transport->ProcessDatagrams();
            if (control & 0x40) {
                net.now += 200;
                me.queue->DispatchDue(net.now, 100);
            }
            if (control & 0x80) me.transport->OnTickEvent(CZRNetTransport::EV_TICK_OVER, 0xFFFFFFFFu, -1, -1);
        }
        me.transport->AnnounceDroppedPlayers();
        me.transport->Stop();
        me.transport.reset();
    }
    GetWorld().SetCmdRegistry(nullptr);
    ResetBasicGame();
    return 0;
}
