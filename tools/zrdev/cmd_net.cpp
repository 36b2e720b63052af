// zrdev net host|join|noise: the lobby session between processes, without the menus.
//   net host [--root DIR] [--name N] [--bind ADDR] [--port P] [--password PW] [--players N]
//            [--chat TEXT] [--key-out FILE] [--seconds S]
//   net join [--root DIR] [--name N] [--bind ADDR] [--port P] [--password PW] [--chat TEXT]
//            [--key-out FILE] [--seconds S] ADDRESS
//   net noise [--bind ADDR] [--port P] [--count N] [--seed S] ADDRESS
// The host waits for N players (2 by default) and a chat line from each guest, says its own line
// and starts; every side prints what it sees ("joined SLOT NAME", "chat SLOT TEXT", "left SLOT",
// "started") and writes the game's key text to --key-out (readable by its owner only), for
// `zrdev game run --peer ... --key-file`. With --root the digest of DIR's "data" folder goes
// into the join; a guest whose data differ is refused ("different game data", exit 1). --port P
// is the discovery port (default 40444); the session port is P + 1. noise sends COUNT random
// datagrams to ADDRESS:P and random bytes over two connections to P + 1.
#include "commands.h"
#include "file_args.h"

#include "engine/core/le.h"
#include "engine/files/mounts.h"
#include "engine/graphics/event_queue.h"
#include "net/data_digest.h"
#include "net/game_shell.h"
#include "net/net_gate.h"
#include "net/net_shell.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

const char kNetUsage[] =
    "usage: zrdev net host [--root DIR] [--name N] [--bind ADDR] [--port P] [--password PW] [--players N]\n"
    "                      [--chat TEXT] [--key-out FILE] [--seconds S]\n"
    "       zrdev net join [--root DIR] [--name N] [--bind ADDR] [--port P] [--password PW] [--chat TEXT]\n"
    "                      [--key-out FILE] [--seconds S] ADDRESS\n"
    "       zrdev net noise [--bind ADDR] [--port P] [--count N] [--seed S] ADDRESS\n";

// One set of arguments serves all three verbs, and each reads just the fields it needs. The const
// char* fields point into argv and stay null when the option is absent.
struct TNetArgs {
    const char* root = nullptr;
    std::string name = "player";
    uint32_t bind = 0;
    uint16_t port = netsession::kDatagramPort;
    std::string password;
    uint32_t players = 2;
    std::string chat;
    const char* keyOut = nullptr;
    // One limit for the whole session: for a guest, searching, joining and waiting for the start
    // share these seconds.
    uint32_t seconds = 30;
    uint32_t count = 100;
    uint32_t seed = 1;
    const char* address = nullptr;
};

// Returns true on success, the opposite sense of StringToSockAddr, whose non-zero result means
// failure. Only the address part is kept; ports come from --port.
bool ParseAddress(const char* text, uint32_t* out) {
    uint8_t raw[16] = {};
    CTCPAddr probe;
    // The raw form is filled from a default address first, so the text is parsed into a
    // well-formed structure.
    probe.GetSockAddr(raw);
    if (StringToSockAddr(raw, text)) return false;
    CTCPAddr a;
    a.SetSockAddr(raw);
    *out = a.GetAddress();
    return true;
}

// Accepts a whole decimal number in lo..hi and leaves *out alone otherwise. The range is tested
// before narrowing, so port 65537 is refused and does not turn into 1.
bool ParseNumber(const char* text, uint32_t lo, uint32_t hi, uint32_t* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v < lo || v > hi) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool ParseArgs(int argc, char** argv, TNetArgs* a) {
    // Starts at 2 because argv[1] is the verb. An option without its value, an unknown option and
    // a second address all end in the final return false.
    for (int i = 2; i < argc; ++i) {
        const char* o = argv[i];
        const bool hasValue = i + 1 < argc;
        uint32_t n = 0;
        if (!std::strcmp(o, "--root") && hasValue) a->root = argv[++i];
        else if (!std::strcmp(o, "--name") && hasValue) a->name = argv[++i];
        else if (!std::strcmp(o, "--bind") && hasValue) {
            if (!ParseAddress(argv[++i], &a->bind)) return false;
        } else if (!std::strcmp(o, "--port") && hasValue) {
            // The top is 65534 because the session port is one higher and must still fit 16 bits.
            if (!ParseNumber(argv[++i], 1, 65534, &n)) return false;
            a->port = static_cast<uint16_t>(n);
        } else if (!std::strcmp(o, "--password") && hasValue) a->password = argv[++i];
        else if (!std::strcmp(o, "--players") && hasValue) {
            // At least 2, so the host's wait for players - 1 chat lines always asks for one guest
            // or more.
            if (!ParseNumber(argv[++i], 2, 8, &a->players)) return false;
        } else if (!std::strcmp(o, "--chat") && hasValue) a->chat = argv[++i];
        else if (!std::strcmp(o, "--key-out") && hasValue) a->keyOut = argv[++i];
        else if (!std::strcmp(o, "--seconds") && hasValue) {
            if (!ParseNumber(argv[++i], 1, 3600, &a->seconds)) return false;
        } else if (!std::strcmp(o, "--count") && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1000000, &a->count)) return false;
        } else if (!std::strcmp(o, "--seed") && hasValue) {
            if (!ParseNumber(argv[++i], 0, 0xFFFFFFFFu, &a->seed)) return false;
        } else if (o[0] != '-' && !a->address) a->address = o;
        else return false;
    }
    return true;
}

// The key file is created for its owner only before the key goes in.
bool WriteKey(const char* path, const uint8_t key[netsession::kKeySize]) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing file may have wider permissions or be open elsewhere, so it is removed and not
    // reused. A file that does not exist is no error.
    fs::remove(path, ec);
    { std::ofstream touch(path, std::ios::binary | std::ios::trunc); }
    // Set while the file is still empty; the reopening below truncates the same file and keeps its
    // permissions. If they cannot be set, the key is never written.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << GameKeyText(key) << "\n";
    return static_cast<bool>(out);
}

// State shared between the network callback and the loops in Host and Join: the callback sets the
// flags during Pump, and the loops read them afterwards. The callback holds this object's address,
// so a session must stay where it was created.
struct TSession {
    CEventQueue queue{256, 4};
    netsession::TOptions options;
    // Owned by the session. Host gets it from CreateTCPGameShell, Join from the locator's
    // callback.
    CNGameShell* shell = nullptr;
    bool started = false;
    bool lost = false;
    bool listComplete = false;
    uint32_t chatsFromGuests = 0;

    // Runs before the members are destroyed, so the queue that options points to still exists
    // while the shell is torn down.
    ~TSession() { delete shell; }
    // One turn of the session: poll the network, deliver the events that are due, then rest.
    // Nothing arrives unless this is called, so every wait is a loop around it. Each turn takes at
    // least 2 ms, so 50 turns last 100 ms or more.
    void Pump() {
        PollNetwork();
        queue.DispatchDue(options.Now(), 100);
        // Piped output is usually buffered; flushing lets another process react to each line at
        // once.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    TNGameShellCallback Callback() {
        // The meaning of a and b depends on the code: for a join b is the slot, for data a is the
        // slot and b the address of the bytes.
        return [this](CNGameShell* s, int32_t code, intptr_t a, intptr_t b) {
            switch (code) {
            case netsession::kEvJoined:
                if (const netsession::TPlayer* p = s->Player(static_cast<int32_t>(b)))
                    std::printf("joined %d %s\n", static_cast<int>(b), p->name);
                break;
            case netsession::kEvData: {
                // Chat lines are texts with their NUL; anything else is shown as its length.
                const char* text = reinterpret_cast<const char*>(b);
                const uint32_t n = s->DataLength();
                // The length is tested first so that an empty message does not index before the
                // buffer; the closing NUL is what makes %s valid here.
                if (n && text[n - 1] == 0) std::printf("chat %d %s\n", static_cast<int>(a), text);
                else std::printf("data %d %u bytes\n", static_cast<int>(a), n);
                // Text and other data both count; the host compares the number with its start
                // condition.
                if (s->IsHost()) ++chatsFromGuests;
                break;
            }
            case netsession::kEvDropped:
            case netsession::kEvSlotFree:
                std::printf("left %d\n", static_cast<int>(b));
                break;
            case netsession::kEvHostLost: lost = true; break;
            case netsession::kEvListComplete: listComplete = true; break;
            case netsession::kEvStart: started = true; break;
            default: break;
            }
        };
    }
};

// Must run before the options are handed to a shell or locator. Without --root it succeeds and
// leaves the digest as the options had it.
bool Digest(const TNetArgs& a, netsession::TOptions* options, const char* command) {
    if (!a.root) return true;
    if (!MountToolRoot(command, a.root)) return false;
    ErrName err = DigestGameData({"data"}, options->dataDigest);
    // The mounts serve only the digest, so they go before the error is looked at, on both
    // outcomes.
    FreeMounts();
    if (err) {
        std::fprintf(stderr, "zrdev %s: the game data cannot be read (%s)\n", command, err);
        return false;
    }
    return true;
}

int Finish(TSession& s, const TNetArgs& a, const char* command) {
    // The key is written before "started" is printed, so a process watching the output can open
    // the file as soon as it sees that line.
    if (a.keyOut && !WriteKey(a.keyOut, s.shell->GameKey())) {
        std::fprintf(stderr, "zrdev %s: %s cannot be written\n", command, a.keyOut);
        return 1;
    }
    std::printf("started\n");
    // The start messages leave before the sockets close.
    for (int i = 0; i < 50; ++i) s.Pump();
    return 0;
}

// Opens the lobby, pumps until enough players and chat lines are in, then starts the game. Returns
// 0 only through Finish; a failed start or the time limit gives 1.
int Host(const TNetArgs& a) {
    TSession s;
    s.options.bindAddress = a.bind;
    s.options.datagramPort = a.port;
    s.options.streamPort = static_cast<uint16_t>(a.port + 1);
    s.options.queue = &s.queue;
    if (!Digest(a, &s.options, "net host")) return 1;
    ErrName err = nullptr;
    const std::string game = a.name + "'s game";
    s.shell = CreateTCPGameShell(s.Callback(), static_cast<uint32_t>(PlatformMonotonicMs()), game.c_str(),
                                 a.name.c_str(), 24, 0, nullptr, &err, 8, a.password.c_str(), s.options);
    if (!s.shell) {
        std::fprintf(stderr, "zrdev net host: the lobby's ports cannot be opened (%s)\n", err);
        return 1;
    }
    std::printf("hosting %s\n", game.c_str());
    // The ull constant makes the product 64 bits wide, like the clock value it is added to.
    const uint64_t end = PlatformMonotonicMs() + a.seconds * 1000ull;
    bool said = false;
    while (PlatformMonotonicMs() < end) {
        s.Pump();
        // The player count includes the host, the chat count does not: with --players 3 it waits
        // for three players and two lines.
        if (s.shell->PlayerCount() >= a.players && s.chatsFromGuests >= a.players - 1) {
            if (!said && !a.chat.empty()) s.shell->SendData(a.chat.c_str(), -1, 0xFFFF);
            said = true;
            // At least 40 ms of pumping gives the host's line time to leave before the start.
            for (int i = 0; i < 20; ++i) s.Pump();
            if (ErrName e = s.shell->StartGame()) {
                std::fprintf(stderr, "zrdev net host: the start failed (%s)\n", e);
                return 1;
            }
            return Finish(s, a, "net host");
        }
    }
    std::fprintf(stderr, "zrdev net host: %u of %u players after %u s\n", s.shell->PlayerCount(), a.players, a.seconds);
    return 1;
}

// Goes through four waits under one deadline: find the game, join it, receive the player list, see
// the start. The session is declared before the locator, whose callback refers to it, so it also
// outlives the locator on early returns.
int Join(const TNetArgs& a) {
    TSession s;
    s.options.bindAddress = a.bind;
    s.options.datagramPort = a.port;
    s.options.streamPort = static_cast<uint16_t>(a.port + 1);
    s.options.queue = &s.queue;
    if (!Digest(a, &s.options, "net join")) return 1;
    // -1 means no refusal so far; the locator's callback stores the reason here.
    int failed = -1;
    auto locator = std::make_unique<CTCPGameLocator>(
        [&](CNGameLocator*, int32_t code, intptr_t x, intptr_t) {
            // From here on the session owns the shell and deletes it.
            if (code == netsession::kLocJoined) s.shell = reinterpret_cast<CNGameShell*>(x);
            if (code == netsession::kLocJoinFailed) failed = static_cast<int>(x);
        },
        s.Callback(), s.options);
    const uint64_t end = PlatformMonotonicMs() + a.seconds * 1000ull;
    // Search until the game answers, then join it.
    while (PlatformMonotonicMs() < end && locator->FoundCount() == 0) {
        // Each round searches for about 100 ms, stops and asks again, so a guest may be started
        // before its host.
        if (locator->State() == CNGameLocator::kIdle) {
            if (ErrName err = locator->Search(a.address, -2500)) {
                std::fprintf(stderr, "zrdev net join: %s cannot be searched (%s)\n", a.address, err);
                return 1;
            }
        }
        for (int i = 0; i < 50 && locator->FoundCount() == 0; ++i) s.Pump();
        locator->StopSearch();
    }
    if (locator->FoundCount() == 0) {
        std::fprintf(stderr, "zrdev net join: no game at %s\n", a.address);
        return 1;
    }
    // Only a notice: the join is still tried, and a refusal arrives through the callback.
    if (!locator->Found(0).sameData) std::printf("another version of the game data\n");
    if (ErrName err = locator->Join(0, a.password.empty() ? nullptr : a.password.c_str())) {
        std::fprintf(stderr, "zrdev net join: %s\n", err);
        return 1;
    }
    while (PlatformMonotonicMs() < end && !s.shell && failed < 0) s.Pump();
    // Reached after a refusal or when time ran out; reason 1 adds the text about differing data.
    if (!s.shell) {
        std::fprintf(stderr, "zrdev net join: refused%s\n", failed == 1 ? ": different game data" : "");
        return 1;
    }
    // The locator has done its work once the shell is handed over; the shell lives on in the
    // session.
    locator.reset();
    // snprintf cuts a long name to kNameSize - 1 characters and always terminates it; the changed
    // entry is then sent out.
    std::snprintf(s.shell->MutablePlayer(s.shell->OwnSlot())->name, netsession::kNameSize, "%s", a.name.c_str());
    s.shell->SendPlayerInfo(s.shell->OwnSlot(), -1, false);
    std::printf("slot %d\n", s.shell->OwnSlot());
    bool said = false;
    while (PlatformMonotonicMs() < end && !s.lost) {
        s.Pump();
        if (s.listComplete && !said) {
            // A line is sent even without --chat, because the host does not start until it has
            // counted one for each guest it waits for.
            const std::string line = a.chat.empty() ? a.name + " is ready" : a.chat;
            s.shell->SendData(line.c_str(), -1, 0xFFFF);
            said = true;
        }
        if (s.started) return Finish(s, a, "net join");
    }
    std::fprintf(stderr, "zrdev net join: %s\n", s.lost ? "the host is gone" : "no start in time");
    return 1;
}

// Sends repeatable rubbish: the same seed and count give the same bytes. Datagrams go to the
// discovery port, then two connections go to the port above it.
int Noise(const TNetArgs& a) {
    uint32_t target = 0;
    if (!a.address || !ParseAddress(a.address, &target)) return 2;
    // The generator below maps 0 to 0 for ever, so seed 0 is replaced by 1.
    uint32_t seed = a.seed ? a.seed : 1;
    auto next = [&seed] {
        // A 32-bit xorshift step; from seed 1 the first value is 270369.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    CTCPGate* d = new CTCPGate(NETGATE_DATAGRAM);
    d->Bind(CTCPAddr(a.bind, 0));
    CTCPAddr to(target, a.port);
    uint8_t buf[400];
    for (uint32_t i = 0; i < a.count; ++i) {
        // Lengths run from 0 to 399, so empty datagrams are sent as well.
        const uint32_t n = next() % sizeof buf;
        for (uint32_t j = 0; j < n; ++j) buf[j] = static_cast<uint8_t>(next());
        // Every fourth a plausible header: a query, a ping or an answer type with a random rest.
        if (n >= 8 && i % 4 == 0) StoreLE32(buf, 8 + next() % 4);
        d->Send(buf, n, nullptr, &to, 0);
        // A short pause after every 16 datagrams, first at i = 15, spreads the burst out.
        if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int c = 0; c < 2; ++c) {
        CTCPGate* s = new CTCPGate(NETGATE_STREAM);
        s->Bind(CTCPAddr(a.bind, 0));
        // Connect returns null on success. A refused connection is skipped without an error, since
        // the target need not be listening.
        if (!s->Connect(CTCPAddr(target, static_cast<uint16_t>(a.port + 1)))) {
            const uint32_t n = next() % sizeof buf;
            for (uint32_t j = 0; j < n; ++j) buf[j] = static_cast<uint8_t>(next());
            uint32_t sent = 0;
            s->Send(buf, n, &sent, nullptr, 0);
        }
        s->Close();
    }
    d->Close();
    PollNetwork();
    std::printf("sent %u datagrams\n", a.count);
    return 0;
}

}  // namespace

// Arguments are checked in full before the network is started, so the usage errors found here
// return 2 without needing NetShutdown.
int CmdNet(int argc, char** argv) {
    TNetArgs a;
    if (argc < 2 || !ParseArgs(argc, argv, &a)) {
        std::fputs(kNetUsage, stderr);
        return 2;
    }
    const std::string verb = argv[1];
    if ((verb == "join" || verb == "noise") && !a.address) {
        std::fputs(kNetUsage, stderr);
        return 2;
    }
    // With other verbs refused here, the last branch of the choice below can only mean noise.
    if (verb != "host" && verb != "join" && verb != "noise") {
        std::fputs(kNetUsage, stderr);
        return 2;
    }
    if (ErrName err = NetStartup(128)) {
        std::fprintf(stderr, "zrdev net: no network (%s)\n", err);
        return 1;
    }
    // Each verb keeps its session in local variables, so shells and locators are gone before
    // NetShutdown runs.
    int rc = verb == "host" ? Host(a) : verb == "join" ? Join(a) : Noise(a);
    NetShutdown();
    return rc;
}
